#include "app/filing/SentRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/filing/SentMessageFile.h"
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
class AppendJournal {
 public:
  explicit AppendJournal(std::string recordPath) : path_(std::move(recordPath) + ".pending") {}

  void Recover(int record) const {
    FILE* file = std::fopen(path_.c_str(), "re");
    if (file == nullptr) return;
    long long length = -1;
    const int read = std::fscanf(file, "%lld", &length);
    std::fclose(file);
    struct stat info {};
    if (read == 1 && length >= 0 && ::fstat(record, &info) == 0 && info.st_size > length) {
      if (::ftruncate(record, length) != 0 || ::fsync(record) != 0) return;
    }
    ::unlink(path_.c_str());
  }

  bool Begin(int64_t length) const {
    const std::string fresh = path_ + ".new";
    const TFileDescriptor file(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.Get() < 0) return false;
    const std::string text = std::to_string(length) + "\n";
    if (!WriteAll(file.Get(), text.data(), text.size()) || ::fsync(file.Get()) != 0 ||
        ::rename(fresh.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      ::unlink(fresh.c_str());
      errno = error;
      return false;
    }
    return true;
  }

  void End() const { ::unlink(path_.c_str()); }

 private:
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

void AppendToSentRecord(const std::string& path, const std::string& envelopeSender,
                        std::time_t when, const TSentMessageFile& message) {
  const TFileDescriptor record(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (record.Get() < 0) RaiseWriteFailure(path, errno);
  if (::flock(record.Get(), LOCK_EX) != 0) RaiseWriteFailure(path, errno);
  const AppendJournal journal(path);
  journal.Recover(record.Get());
  struct stat info {};
  if (::fstat(record.Get(), &info) != 0) RaiseWriteFailure(path, errno);
  if (!journal.Begin(info.st_size)) RaiseWriteFailure(path, errno);
  if (!WriteEntry(record.Get(), MboxFromLine(envelopeSender, when), message) ||
      ::fsync(record.Get()) != 0) {
    const int error = errno;
    if (::ftruncate(record.Get(), info.st_size) == 0) journal.End();
    RaiseWriteFailure(path, error);
  }
  journal.End();
}

}  // namespace quillet
