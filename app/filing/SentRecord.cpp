#include "app/filing/SentRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "app/filing/SentMessageFile.h"
#include "app/stored/FileAccess.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"

namespace quillet {

namespace {

constexpr int64_t kReadChunk = 64 * 1024;
constexpr size_t kWriteChunk = 256 * 1024;

// The record's own name in the failure message.
[[noreturn]] void RaiseWriteFailure(const std::string& path, int error) {
  throw EFCreateError("Cannot write file \"" + path + "\". " + std::strerror(error));
}

[[noreturn]] void RaiseNotRegular(const std::string& path) {
  throw EFCreateError("Cannot write file \"" + path + "\". " + ReadFailureText(kNotRegularFile));
}

bool WriteAll(int descriptor, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// A crash in the middle of an append must not leave half a letter for the
// next entry to follow. Growing the file in place keeps each send's cost to
// its own letter (a rewritten copy would cost the whole record every time),
// so the length before the append is written, synced, to a journal beside the
// record first; the journal goes once the entry is synced. A journal found
// under the lock names an append that never ended: the record is cut back to
// that length before anything else.
//
// Only a journal this program wrote may cut the record: one line naming the
// record's inode and a length within it that falls on an entry's start (or
// the file's end). Anything else found there is moved aside unread further,
// and the record stays as it is.
class AppendJournal {
 public:
  explicit AppendJournal(std::string recordPath)
      : recordPath_(std::move(recordPath)), path_(recordPath_ + ".pending") {}

  // A warning for the user when a journal was found that is not ours.
  std::string Recover(int record) const {
    struct stat info {};
    if (::fstat(record, &info) != 0) return {};
    std::string text;
    const int error = ReadJournal(text);
    if (error == ENOENT) return {};
    const std::optional<int64_t> length = error == 0 ? OwnLength(text, info) : std::nullopt;
    if (!length || !OnEntryBoundary(record, *length, info.st_size)) return SetAside();
    if (info.st_size > *length) {
      if (::ftruncate(record, *length) != 0 || ::fsync(record) != 0) return {};
    }
    End();
    return {};
  }

  bool Begin(int record, int64_t length) const {
    struct stat info {};
    if (::fstat(record, &info) != 0) return false;
    const std::string fresh = path_ + ".new";
    const TFileDescriptor file(
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0600));
    if (file.Get() < 0) return false;
    const std::string text = JournalLine(info.st_ino, length);
    if (!WriteAll(file.Get(), text.data(), text.size()) || ::fsync(file.Get()) != 0 ||
        ::rename(fresh.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      ::unlink(fresh.c_str());
      errno = error;
      return false;
    }
    // The journal must be on disk before the record grows.
    SyncFolderOf(path_);
    return true;
  }

  void End() const {
    if (::unlink(path_.c_str()) == 0) SyncFolderOf(path_);
  }

 private:
  static std::string JournalLine(ino_t inode, int64_t length) {
    return std::string(kJournalWord) + " " + std::to_string(inode) + " " +
           std::to_string(length) + "\n";
  }

  // Read without waiting and only when it is a small regular file: a FIFO
  // or a device in its place holds nothing of ours.
  int ReadJournal(std::string& text) const {
    const TFileDescriptor file(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.Get() < 0) return errno;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    char block[kLongestJournal + 1];
    const ssize_t got = ::read(file.Get(), block, sizeof block);
    if (got < 0) return errno;
    if (static_cast<size_t>(got) > kLongestJournal) return EFBIG;
    text.assign(block, static_cast<size_t>(got));
    return 0;
  }

  // The length, when the text is exactly the line Begin writes for this record.
  static std::optional<int64_t> OwnLength(const std::string& text, const struct stat& record) {
    const std::string prefix = std::string(kJournalWord) + " " + std::to_string(record.st_ino) + " ";
    if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string number = text.substr(prefix.size());
    int64_t length = 0;
    try {
      size_t used = 0;
      length = std::stoll(number, &used);
      if (used == 0) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (length < 0 || length > record.st_size || text != JournalLine(record.st_ino, length)) {
      return std::nullopt;
    }
    return length;
  }

  // An entry begins with "From " at a line's start.
  static bool OnEntryBoundary(int record, int64_t length, int64_t size) {
    if (length == size) return true;
    char bytes[6] = {};
    const int64_t from = length == 0 ? 0 : length - 1;
    const ssize_t got = ::pread(record, bytes, sizeof bytes, from);
    if (length == 0) return got >= 5 && std::memcmp(bytes, "From ", 5) == 0;
    return got == 6 && bytes[0] == '\n' && std::memcmp(bytes + 1, "From ", 5) == 0;
  }

  std::string SetAside() const {
    const std::string aside = path_ + ".ignored";
    const bool moved = ::rename(path_.c_str(), aside.c_str()) == 0;
    if (moved) SyncFolderOf(path_);
    return "The journal \"" + path_ + "\" is not one this program wrote; \"" + recordPath_ +
           "\" was left as it was" +
           (moved ? " and the journal moved to \"" + aside + "\"" : std::string()) + ".";
  }

  static constexpr const char* kJournalWord = "quillet-append";
  static constexpr size_t kLongestJournal = 80;

  std::string recordPath_;
  std::string path_;
};

// Turns the copy's CR LF lines into the record's escaped LF lines, written in
// bounded chunks.
class EntryWriter {
 public:
  explicit EntryWriter(int descriptor) : descriptor_(descriptor) {}

  bool Line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out_ += MboxrdEscaped(std::move(line));
    out_ += '\n';
    return out_.size() < kWriteChunk || Flush();
  }
  bool Raw(const std::string& text) {
    out_ += text;
    return true;
  }
  bool Flush() {
    const bool written = WriteAll(descriptor_, out_.data(), out_.size());
    out_.clear();
    return written;
  }

 private:
  int descriptor_;
  std::string out_;
};

bool WriteEntry(int record, const std::string& fromLine, const TSentMessageFile& message) {
  EntryWriter writer(record);
  writer.Raw(fromLine + "\n");
  std::string block(static_cast<size_t>(kReadChunk), '\0');
  std::string partial;
  for (int64_t offset = 0; offset < message.Size();) {
    const int64_t got = message.ReadAt(offset, block.data(), kReadChunk);
    if (got <= 0) {
      errno = got == 0 ? EIO : errno;
      return false;
    }
    offset += got;
    size_t start = 0;
    for (size_t end; (end = block.find('\n', start)) < static_cast<size_t>(got); start = end + 1) {
      partial.append(block, start, end - start);
      if (!writer.Line(std::move(partial))) return false;
      partial.clear();
    }
    partial.append(block, start, static_cast<size_t>(got) - start);
  }
  if (!partial.empty() && !writer.Line(std::move(partial))) return false;
  // The empty line that ends the entry.
  return writer.Raw("\n") && writer.Flush();
}

}  // namespace

std::string MboxFromLine(const std::string& envelopeSender, std::time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  ::localtime_r(&when, &local);
  // asctime's form, in English whatever the locale.
  char date[64];
  std::snprintf(date, sizeof date, "%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_year + 1900);
  const bool usable =
      !envelopeSender.empty() && envelopeSender.find_first_of(" \t\r\n") == std::string::npos;
  return "From " + (usable ? envelopeSender : std::string("MAILER-DAEMON")) + " " + date;
}

std::string MboxrdEscaped(std::string line) {
  const size_t text = line.find_first_not_of('>');
  if (text != std::string::npos && line.compare(text, 5, "From ") == 0) line.insert(0, 1, '>');
  return line;
}

std::string AppendToSentRecord(const std::string& path, const std::string& envelopeSender,
                               std::time_t when, const TSentMessageFile& message) {
  // Read as well: a journal is trusted only where the record's bytes begin
  // an entry. Opened without waiting, and only a regular file is written: a
  // FIFO would take the entry and hold the program when it is full.
  struct stat kind {};
  if (::stat(path.c_str(), &kind) == 0 && !S_ISREG(kind.st_mode)) RaiseNotRegular(path);
  const TFileDescriptor record(::open(
      path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (record.Get() < 0) RaiseWriteFailure(path, errno);
  if (::fstat(record.Get(), &kind) != 0) RaiseWriteFailure(path, errno);
  if (!S_ISREG(kind.st_mode)) RaiseNotRegular(path);
  if (::flock(record.Get(), LOCK_EX) != 0) RaiseWriteFailure(path, errno);
  const AppendJournal journal(path);
  const std::string warning = journal.Recover(record.Get());
  struct stat info {};
  if (::fstat(record.Get(), &info) != 0) RaiseWriteFailure(path, errno);
  if (!journal.Begin(record.Get(), info.st_size)) RaiseWriteFailure(path, errno);
  if (!WriteEntry(record.Get(), MboxFromLine(envelopeSender, when), message) ||
      ::fsync(record.Get()) != 0) {
    const int error = errno;
    if (::ftruncate(record.Get(), info.st_size) == 0) journal.End();
    RaiseWriteFailure(path, error);
  }
  journal.End();
  return warning;
}

}  // namespace quillet
