#pragma once
// The copy of one message as it went out, kept in a temporary file readable
// by its owner only, so a letter of any size is filed without being held in
// memory. The file has no name from the moment it is made: nothing is left
// behind, whatever ends the program.
//
// It never throws while taking lines (the letter comes first); a file that
// cannot be made or written is reported by Failure() and the copy is then
// incomplete and not to be used.

#include <cstdint>
#include <string>

#include "platform/FileDescriptor.h"
#include "smtp/MessageClient.h"

namespace quillet {

class TSentMessageFile : public TQlMessageSink {
 public:
  // folder: where the file is made; empty for $TMPDIR, else /tmp.
  explicit TSentMessageFile(const std::string& folder = "");
  ~TSentMessageFile() override;
  TSentMessageFile(const TSentMessageFile&) = delete;
  TSentMessageFile& operator=(const TSentMessageFile&) = delete;

  void MessageLine(const std::string& line) noexcept override;
  // Writes what is still held back; call before reading.
  void Finish() noexcept;
  // Empty while the copy is whole; else what went wrong, for the user.
  const std::string& Failure() const { return failure_; }

  int64_t Size() const { return size_; }
  // Up to count bytes from offset; 0 at the end; -1 on a read error.
  int64_t ReadAt(int64_t offset, char* block, int64_t count) const noexcept;

 private:
  void Fail(const std::string& what, int error) noexcept;
  void Flush() noexcept;

  TFileDescriptor descriptor_;
  std::string pending_;
  int64_t size_ = 0;
  std::string failure_;
};

}  // namespace quillet
