#include "app/letter/BodyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/stored/FileAccess.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/LineSplitter.h"

namespace quillet {

namespace {

TFileDescriptor OpenReadOnly(const std::string& path) {
  return TFileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Which file it is and the state it was read in.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// False for anything but a regular file, which alone can be read again.
bool StampOf(int fd, FileStamp& stamp) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  stamp = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
  return true;
}

[[noreturn]] void RaiseChanged(const std::string& path) {
  throw EStreamError("The file \"" + AbsolutePath(path) +
                     "\" changed while the letter was sent; nothing was delivered.");
}

// Gives the file's lines again; they must be the lines noted when it was first read.
class BodyFileReader {
 public:
  BodyFileReader(std::string path, std::string_view droppedPrefix, FileStamp stamp,
                 const LineText& noted)
      : path_(std::move(path)), prefix_(droppedPrefix), stamp_(stamp), noted_(noted) {}

  void operator()(const LineText::LineVisitor& visit) const {
    const TFileDescriptor file = OpenReadOnly(path_);
    FileStamp now;
    if (file.Get() < 0 || !StampOf(file.Get(), now) || !(now == stamp_)) RaiseChanged(path_);
    LineText again = LineText::NotingOnly();
    LineSplitter splitter(
        [&](std::string_view line) {
          again.Append(line);
          // A file that grew is found out before more than was counted is written.
          if (again.Bytes() > noted_.Bytes()) RaiseChanged(path_);
          visit(line);
        },
        prefix_);
    if (ReadStreamLines(file.Get(), splitter) != 0) RaiseChanged(path_);
    splitter.Finish();
    if (!again.SameFacts(noted_) || !StampOf(file.Get(), now) || !(now == stamp_)) {
      RaiseChanged(path_);
    }
  }

 private:
  std::string path_;
  std::string prefix_;
  FileStamp stamp_;
  LineText noted_;  // noting only: what the first reading found
};

// Read once and kept: the lines of what cannot be read again the same way.
int ReadHeld(int fd, std::string_view droppedPrefix, LineText& text) {
  text = LineText();
  LineSplitter splitter(text, droppedPrefix);
  const int error = ReadStreamLines(fd, splitter);
  splitter.Finish();
  return error;
}

}  // namespace

int ReadBodyFile(const std::string& path, std::string_view droppedPrefix, LineText& text) {
  const TFileDescriptor file = OpenReadOnly(path);
  if (file.Get() < 0) return errno;
  text = LineText::NotingOnly();
  text.NoteAnsiForm();
  FileStamp stamp;
  if (!StampOf(file.Get(), stamp)) return ReadHeld(file.Get(), droppedPrefix, text);
  LineSplitter splitter(text, droppedPrefix);
  if (const int error = ReadStreamLines(file.Get(), splitter); error != 0) return error;
  splitter.Finish();
  // The state after the reading: a file changed during it fails the next check.
  if (!StampOf(file.Get(), stamp)) return EIO;
  // A file whose status does not tell its size (those of /proc and /sys)
  // would never pass that check: it is held as a pipe's lines are.
  if (::lseek(file.Get(), 0, SEEK_CUR) != stamp.size) {
    if (::lseek(file.Get(), 0, SEEK_SET) != 0) return errno;
    return ReadHeld(file.Get(), droppedPrefix, text);
  }
  text.ReadFrom(BodyFileReader(path, droppedPrefix, stamp, text));
  return 0;
}

}  // namespace quillet
