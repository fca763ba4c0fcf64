#include "app/letter/Attachment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/letter/MediaType.h"
#include "app/letter/TextCharset.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/TextUtils.h"

namespace quillet {

namespace {

// The bytes the media type is told from.
constexpr size_t kTypeSampleBytes = 16384;
// One read: a whole number of Base64 lines of 57 bytes, about 64 KB.
constexpr size_t kReadBlockBytes = 57 * 1150;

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

bool SameCheck(const AttachmentFile& one, const AttachmentFile& other) {
  return one.path == other.path && one.device == other.device && one.inode == other.inode &&
         one.size == other.size && one.modifiedNs == other.modifiedNs;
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

// The whole file read from its start, for one whose size its status does not
// tell; refused when it holds more than can be kept.
std::shared_ptr<const std::string> ReadHeld(int fd, const std::string& path) {
  auto held = std::make_shared<std::string>();
  std::vector<char> block(kReadBlockBytes);
  for (;;) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), static_cast<off_t>(held->size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RefuseErrno(path, errno);
    if (got == 0) return held;
    if (held->size() + static_cast<size_t>(got) > kLongestHeldAttachment) {
      Refuse(path, "its size cannot be known before it is read (a file of the system, such as "
                   "those in /proc and /sys), and it holds more than " +
                       std::to_string(kLongestHeldAttachment >> 20) + " MB");
    }
    held->append(block.data(), static_cast<size_t>(got));
  }
}

// The checks made in this process, by path. Bounded: past the limit it
// starts again, which costs checks, never a wrong answer.
class RememberedChecks {
 public:
  static constexpr size_t kLimit = 65536;

  void Remember(const AttachmentFile& file) {
    const std::lock_guard lock(mutex_);
    if (files_.size() >= kLimit && files_.find(file.path) == files_.end()) files_.clear();
    files_[file.path] = file;
  }

  // The remembered check of the file the status describes, if any.
  std::optional<AttachmentFile> Find(const std::string& path, const struct stat& status) {
    const std::lock_guard lock(mutex_);
    const auto found = files_.find(path);
    if (found == files_.end() || !SameFile(found->second, status)) return std::nullopt;
    return found->second;
  }

  // The type remembered for the same check of the file, if it was typed.
  bool FindType(AttachmentFile& file) {
    const std::lock_guard lock(mutex_);
    const auto found = files_.find(file.path);
    if (found == files_.end() || found->second.contentType.empty() || !SameCheck(found->second, file)) {
      return false;
    }
    file.contentType = found->second.contentType;
    file.charset = found->second.charset;
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, AttachmentFile> files_;
};

RememberedChecks& Remembered() {
  static RememberedChecks checks;
  return checks;
}

}  // namespace

AttachmentFile InspectAttachment(const std::string& path) {
  if (path.empty()) throw EQlAttachmentError("An attachment has no file name; nothing was sent.");
  if (!IsValidUtf8(path)) Refuse(path, "its name is not UTF-8 text");
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) RefuseErrno(path, errno);
  RequireRegularFile(path, status);
  const TFileDescriptor fd(OpenForReading(path));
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
  // Files of /proc report no size at all, those of /sys a page: read whole.
  if (FirstBytes(fd.Get(), path).size() != std::min<uint64_t>(file.size, kTypeSampleBytes)) {
    file.heldBytes = ReadHeld(fd.Get(), path);
    file.size = file.heldBytes->size();
  }
  Remembered().Remember(file);
  return file;
}

std::string AttachmentMediaType(const AttachmentFile& file) {
  AttachmentFile typed = file;
  TypeAttachment(typed);
  return typed.contentType;
}

void TypeAttachment(AttachmentFile& file) {
  // Readers take a text part without a charset for US-ASCII.
  const auto isText = [&file] { return file.contentType.rfind("text/", 0) == 0; };
  if (file.heldBytes) {
    const std::string_view held = *file.heldBytes;
    file.contentType = MediaTypeOf(held.substr(0, kTypeSampleBytes), file.name);
    if (isText()) {
      TextCharsetScan scan;
      scan.Add(held);
      file.charset = scan.Charset(held.substr(0, kTypeSampleBytes));
    }
    return;
  }
  const TFileDescriptor fd(OpenForReading(file.path));
  if (fd.Get() < 0) RefuseErrno(file.path, errno);
  const std::string firstBytes = FirstBytes(fd.Get(), file.path);
  file.contentType = MediaTypeOf(firstBytes, file.name);
  if (isText()) file.charset = TextFileCharset(fd.Get(), file, firstBytes);
}

AttachmentFile CheckAttachment(const std::string& path) {
  struct stat status {};
  if (!path.empty() && ::stat(path.c_str(), &status) == 0) {
    if (std::optional<AttachmentFile> known = Remembered().Find(path, status)) return *std::move(known);
  }
  return InspectAttachment(path);
}

void TypeCheckedAttachment(AttachmentFile& file) {
  if (!file.contentType.empty() || Remembered().FindType(file)) return;
  TypeAttachment(file);
  Remembered().Remember(file);
}

void AttachmentFileSource::ReadBlocks(const BlockSink& sink) {
  if (file_.heldBytes) {
    const std::string_view held = *file_.heldBytes;
    for (size_t at = 0; at < held.size(); at += kReadBlockBytes) sink(held.substr(at, kReadBlockBytes));
    return;
  }
  const TFileDescriptor fd(OpenForReading(file_.path));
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
