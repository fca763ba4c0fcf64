#pragma once
// Files attached to a letter: the check each gets before a connection opens,
// and the source that reads it a block at a time while the letter is written.

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "mail/MimePart.h"

namespace quillet {

// A file as it was found when checked; the letter carries it only as it was then.
struct AttachmentFile {
  std::string path;         // as given, UTF-8
  std::string name;         // its last component: the name the reader sees
  uint64_t size = 0;
  int64_t modifiedNs = 0;   // modification time, nanoseconds since the epoch
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string contentType;  // from the first bytes and the name
  std::string charset;      // of a text type, from all its bytes (TextCharset.h); else ""
};

// Checks that the path is UTF-8 and names a regular file this process can
// read (a symbolic link is followed), and takes its size, time and media
// type, and for a text type the charset its bytes are in. Never blocks: a FIFO, a device or a socket is refused from its
// status before anything opens it, and the file is opened without waiting.
// Raises EQlAttachmentError naming the file. An empty file is a valid one.
AttachmentFile InspectAttachment(const std::string& path);

// Reads the checked file. ReadBlocks raises EQlAttachmentError naming the
// file when it cannot be read whole, or when it is no longer the file that
// was checked (another file in its place, or another size or time).
class AttachmentFileSource : public TQlPartSource {
 public:
  explicit AttachmentFileSource(AttachmentFile file) : file_(std::move(file)) {}
  uint64_t Size() const override { return file_.size; }
  void ReadBlocks(const BlockSink& sink) override;
  const AttachmentFile& File() const { return file_; }

 private:
  AttachmentFile file_;
};

// The attachment of the message for the checked file.
TQlAttachment MessageAttachment(const AttachmentFile& file);

}  // namespace quillet
