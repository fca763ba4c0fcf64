#include "app/stored/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <system_error>

#include "platform/FileDescriptor.h"

namespace quillet {

namespace {

[[noreturn]] void RaiseErrno(int error) { throw std::system_error(error, std::generic_category()); }

// Closes and removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~TemporaryFile() {
    fd_.Reset();
    if (!renamed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int Fd() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }
  void CloseChecked() {
    if (fd_.Close() != 0) RaiseErrno(errno);
  }
  void MarkRenamed() { renamed_ = true; }

 private:
  std::string path_;
  TFileDescriptor fd_;
  bool renamed_ = false;
};

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a symbolic link names, so the link itself survives the rename.
std::string FollowLinks(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  return target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random() % 1000000);
}

TemporaryFile CreateTemporary(const std::string& target, mode_t mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = TemporaryName(target);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TemporaryFile(std::move(name), fd);
    if (errno != EEXIST) RaiseErrno(errno);
  }
  RaiseErrno(EEXIST);
}

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
}

void SyncDirectory(const std::string& directory) {
  const TFileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return;  // the rename is done; a directory we cannot open cannot be synced
  ::fsync(fd.Get());
}

// Reads fd to its end, handing on each block read while take wants more;
// returns 0, the errno of the failing read, or EFBIG when take stopped it.
int ReadPieces(int fd, const std::function<bool(std::string_view)>& take) {
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (!take(std::string_view(block, static_cast<size_t>(got)))) return EFBIG;
  }
}

// 0 for a regular file, EISDIR for a folder, kNotRegularFile for the rest.
int KindOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return EISDIR;
  return S_ISREG(info.st_mode) ? 0 : kNotRegularFile;
}

// The bytes from fd's position to the end of a regular file; 0 for anything else.
size_t BytesLeft(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at >= 0 && at < info.st_size ? static_cast<size_t>(info.st_size - at) : 0;
}

// The line feeds from fd's position to the end of a regular file, read by
// position so the position stays; 0 for anything else (a pipe, a terminal).
size_t CountLineFeeds(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (start < 0) return 0;
  char block[65536];
  size_t count = 0;
  for (off_t at = start;;) {
    const ssize_t got = ::pread(fd, block, sizeof block, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0 ? count : 0;
    count += CountOf(std::string_view(block, static_cast<size_t>(got)), '\n');
    at += got;
  }
}

}  // namespace

void ReplaceFileContent(const std::string& path, std::string_view data, mode_t newFileMode,
                        bool keepMode) {
  const std::string target = FollowLinks(path);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) RaiseErrno(EISDIR);
  // A file its owner made read-only stays unwritten, though the rename could replace it.
  if (exists && ::access(target.c_str(), W_OK) != 0) RaiseErrno(errno);

  TemporaryFile temporary = CreateTemporary(target, newFileMode);
  if (exists && keepMode) {
    ::fchmod(temporary.Fd(), existing.st_mode & 07777);
  } else if (!keepMode) {
    if (::fchmod(temporary.Fd(), newFileMode) != 0) RaiseErrno(errno);
  }
  WriteAll(temporary.Fd(), data);
  if (::fsync(temporary.Fd()) != 0) RaiseErrno(errno);
  temporary.CloseChecked();
  if (::rename(temporary.Path().c_str(), target.c_str()) != 0) RaiseErrno(errno);
  temporary.MarkRenamed();
  SyncDirectory(DirectoryOf(target));
}

int ReadFileContent(const std::string& path, std::string& content, size_t maxBytes) {
  content.clear();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  if (const int kind = KindOf(info); kind != 0) return kind;
  const TFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) return errno;
  // What was opened may not be what was looked at.
  if (::fstat(fd.Get(), &info) != 0) return errno;
  if (const int kind = KindOf(info); kind != 0) return kind;
  if (static_cast<uint64_t>(info.st_size) > maxBytes) return EFBIG;
  // Read at its known size, so a big file is not copied as the text grows.
  content.reserve(static_cast<size_t>(info.st_size));
  const int error = ReadPieces(fd.Get(), [&](std::string_view piece) {
    if (piece.size() > maxBytes - content.size()) return false;
    content.append(piece);
    return true;
  });
  if (error != 0) content.clear();
  return error;
}

std::string ReadFailureText(int error) {
  if (error == kNotRegularFile) return "It is not a regular file (a FIFO, a device or a socket)";
  return std::strerror(error);
}

int ReadStreamLines(int fd, LineSplitter& splitter) {
  // A text takes the file's bytes and at most one line feed more; a list
  // takes a string a line.
  if (splitter.ListsLines()) {
    splitter.Reserve(CountLineFeeds(fd) + 1);
  } else {
    splitter.ReserveBytes(BytesLeft(fd) + 1);
  }
  return ReadPieces(fd, [&](std::string_view piece) {
    splitter.Add(piece);
    return true;
  });
}

int ReadFileLines(const std::string& path, LineSplitter& splitter) {
  const TFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  return ReadStreamLines(fd.Get(), splitter);
}

void SyncFolderOf(const std::string& path) { SyncDirectory(DirectoryOf(path)); }

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return path;
  std::string result(cwd);
  std::free(cwd);
  if (result.back() != '/') result += '/';
  return result + path;
}

}  // namespace quillet
