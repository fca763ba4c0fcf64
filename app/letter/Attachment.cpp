#include "app/letter/Attachment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/letter/MediaType.h"
#include "app/letter/TextCharset.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/TextUtils.h"

namespace quillet {

namespace {

// The bytes the media type is told from.
constexpr size_t kTypeSampleBytes = 16384;
// One read: a whole number of Base64 lines of 57 bytes, about 64 KB.
constexpr size_t kReadBlockBytes = 57 * 1150;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// The path as the user may see it in a message: bytes that are not UTF-8 shown as "?".
std::string ShownPath(const std::string& path) {
  if (IsValidUtf8(path)) return path;
  std::string shown;
  for (const char c : path) shown += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return shown;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw EQlAttachmentError("The file \"" + ShownPath(path) + "\" cannot be attached: " + why +
                           "; nothing was sent.");
}

[[noreturn]] void RefuseErrno(const std::string& path, int error) {
  Refuse(path, error == ENOENT ? std::string("it does not exist") : std::strerror(error));
}

int64_t ModifiedNs(const struct stat& status) {
  return static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

void RequireRegularFile(const std::string& path, const struct stat& status) {
  if (S_ISDIR(status.st_mode)) Refuse(path, "it is a folder");
  if (!S_ISREG(status.st_mode)) {
    Refuse(path, "it is not a regular file (a device, a pipe or a socket)");
  }
}

// Opened without waiting: a FIFO put in the file's place after the check
// does not hold the program.
int OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FirstBytes(int fd, const std::string& path) {
  std::string sample(kTypeSampleBytes, '\0');
  ssize_t got;
  do {
    got = ::pread(fd, sample.data(), sample.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) RefuseErrno(path, errno);
  sample.resize(static_cast<size_t>(got));
  return sample;
}

// The charset of the file's bytes, read whole up to the size checked.
std::string TextFileCharset(int fd, const AttachmentFile& file, std::string_view firstBytes) {
  TextCharsetScan scan;
  std::vector<char> block(kReadBlockBytes);
  for (uint64_t offset = 0; offset < file.size;) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(block.size(), file.size - offset));
    const ssize_t got = ::pread(fd, block.data(), wanted, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RefuseErrno(file.path, errno);
    if (got == 0) break;
    scan.Add(std::string_view(block.data(), static_cast<size_t>(got)));
    offset += static_cast<uint64_t>(got);
  }
  return scan.Charset(firstBytes);
}

bool SameFile(const AttachmentFile& file, const struct stat& status) {
  return S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_dev) == file.device &&
         static_cast<uint64_t>(status.st_ino) == file.inode &&
         static_cast<uint64_t>(status.st_size) == file.size && ModifiedNs(status) == file.modifiedNs;
}

[[noreturn]] void RefuseChanged(const AttachmentFile& file) {
  throw EQlAttachmentError("The file \"" + ShownPath(file.path) +
                           "\" changed while the letter was being sent; the letter was not "
                           "sent.");
}

[[noreturn]] void RefuseUnreadable(const AttachmentFile& file, int error) {
  throw EQlAttachmentError("The file \"" + ShownPath(file.path) + "\" could not be read (" +
                           std::strerror(error) + "); the letter was not sent.");
}

}  // namespace

AttachmentFile InspectAttachment(const std::string& path) {
  if (path.empty()) throw EQlAttachmentError("An attachment has no file name; nothing was sent.");
  if (!IsValidUtf8(path)) Refuse(path, "its name is not UTF-8 text");
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) RefuseErrno(path, errno);
  RequireRegularFile(path, status);
  const FileDescriptor fd(OpenForReading(path));
  if (fd.Get() < 0) RefuseErrno(path, errno);
  // The file opened may not be the one looked at a moment ago.
  if (::fstat(fd.Get(), &status) != 0) RefuseErrno(path, errno);
  RequireRegularFile(path, status);
  AttachmentFile file;
  file.path = path;
  file.name = LastComponent(path);
  file.size = static_cast<uint64_t>(status.st_size);
  file.modifiedNs = ModifiedNs(status);
  file.device = static_cast<uint64_t>(status.st_dev);
  file.inode = static_cast<uint64_t>(status.st_ino);
  const std::string firstBytes = FirstBytes(fd.Get(), path);
  file.contentType = MediaTypeOf(firstBytes, file.name);
  // Readers take a text part without a charset for US-ASCII.
  if (file.contentType.rfind("text/", 0) == 0) {
    file.charset = TextFileCharset(fd.Get(), file, firstBytes);
  }
  return file;
}

void AttachmentFileSource::ReadBlocks(const BlockSink& sink) {
  const FileDescriptor fd(OpenForReading(file_.path));
  if (fd.Get() < 0) {
    if (errno == ENOENT) {
      throw EQlAttachmentError("The file \"" + ShownPath(file_.path) +
                               "\" was removed while the letter was being sent; the letter was "
                               "not sent.");
    }
    RefuseUnreadable(file_, errno);
  }
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) RefuseUnreadable(file_, errno);
  if (!SameFile(file_, status)) RefuseChanged(file_);
  std::vector<char> block(kReadBlockBytes);
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd.Get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RefuseUnreadable(file_, errno);
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    // Bytes past the size counted for the letter are never written.
    if (total > file_.size) RefuseChanged(file_);
    sink(std::string_view(block.data(), static_cast<size_t>(got)));
  }
  if (::fstat(fd.Get(), &status) != 0) RefuseUnreadable(file_, errno);
  if (total != file_.size || !SameFile(file_, status)) RefuseChanged(file_);
}

TQlAttachment MessageAttachment(const AttachmentFile& file) {
  return {file.name, file.contentType, std::make_shared<AttachmentFileSource>(file), file.charset};
}

}  // namespace quillet
