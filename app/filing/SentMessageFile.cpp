/*
 * Lines are held with CR LF ends and written to an unlinked temporary file once 256 KiB gather;
 * Finish writes the rest, and ReadAt then serves the bytes back by offset. The first failure is
 * kept and stops all later writing, so Size counts only bytes that reached the file.
 */
#include "app/filing/SentMessageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillet {

namespace {

constexpr size_t kWriteChunk = 256 * 1024;

std::string TemporaryFolder(const std::string& folder) {
  if (!folder.empty()) return folder;
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path; unset or relative falls back to /tmp.
  return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

}  // namespace

TSentMessageFile::TSentMessageFile(const std::string& folder) {
  std::string pattern = TemporaryFolder(folder) + "/quillet-sent-XXXXXX";
  // mkstemp makes the file 0600.
  descriptor_.Reset(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!descriptor_.Valid()) {
    Fail("Cannot create a temporary file in " + TemporaryFolder(folder), errno);
    return;
  }
  ::unlink(pattern.c_str());
}

TSentMessageFile::~TSentMessageFile() = default;

void TSentMessageFile::Fail(const std::string& what, int error) noexcept {
  try {
    // Only the first failure is kept, so later ones never hide its cause.
    if (failure_.empty()) failure_ = what + ": " + std::strerror(error);
  } catch (...) {
  }
}

void TSentMessageFile::MessageLine(const std::string& line) noexcept {
  if (!failure_.empty()) return;
  try {
    pending_.append(line).append("\r\n");
  } catch (...) {
    Fail("Cannot keep a copy of the message", ENOMEM);
    return;
  }
  if (pending_.size() >= kWriteChunk) Flush();
}

void TSentMessageFile::Finish() noexcept { Flush(); }

void TSentMessageFile::Flush() noexcept {
  size_t done = 0;
  while (failure_.empty() && done < pending_.size()) {
    const ssize_t written = ::write(descriptor_.Get(), pending_.data() + done, pending_.size() - done);
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so it is reported as ENOSPC.
    if (written <= 0) {
      Fail("Cannot write the copy of the message", written < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<size_t>(written);
    size_ += written;
  }
  // Held bytes are dropped after a failure too, never retried.
  pending_.clear();
}

int64_t TSentMessageFile::ReadAt(int64_t offset, char* block, int64_t count) const noexcept {
  if (!descriptor_.Valid()) return -1;
  for (;;) {
    const ssize_t got = ::pread(descriptor_.Get(), block, static_cast<size_t>(count), offset);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

}  // namespace quillet
