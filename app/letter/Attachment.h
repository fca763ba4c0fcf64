#pragma once
// Files attached to a letter: the check each gets before a connection opens,
// its media type, and the source that reads it a block at a time while the
// letter is written. A file is checked and typed once per process: later
// sends and size counts of the same letter only ask its status.

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

#include "mail/MimePart.h"
#include "platform/Errors.h"

namespace quillet {

// A file as it was found when checked; the letter carries it only as it was then.
struct AttachmentFile {
  std::string path;         // as given, UTF-8
  std::string name;         // its last component: the name the reader sees
  uint64_t size = 0;
  int64_t modifiedNs = 0;   // modification time, nanoseconds since the epoch
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string contentType;  // from the first bytes and the name; empty until found
  std::string charset;      // of a text type, from all its bytes (TextCharset.h); else ""
  // The whole content, read at the check, of a file whose status does not
  // tell its size (those of /proc and /sys); null for any other file.
  std::shared_ptr<const std::string> heldBytes;
};

// Checks that the path is UTF-8 and names a regular file this process can
// read (a symbolic link is followed), and takes its size and time; its media
// type is not looked for. Never blocks: a FIFO, a device or a socket is
// refused from its status before anything opens it, and the file is opened
// without waiting. A file whose size its status does not tell (found by its
// first bytes) is read whole now when it holds at most kLongestHeldAttachment
// bytes, and refused when it holds more. Raises EQlAttachmentError naming the
// file. An empty file is a valid one. The check is remembered for
// CheckAttachment.
AttachmentFile InspectAttachment(const std::string& path);
inline constexpr uint64_t kLongestHeldAttachment = uint64_t{1} << 20;

// The media type of the checked file, from its first 16 KB and its name.
// Raises EQlAttachmentError naming the file when it cannot be read.
std::string AttachmentMediaType(const AttachmentFile& file);
// Sets the media type and, for a text type, the charset all its bytes are in
// (a text part without one is US-ASCII to its readers).
void TypeAttachment(AttachmentFile& file);

// The file at the path as checked: a file this process checked before whose
// status (device, inode, size, time) is still the same is taken as it was
// then (typed, when it was typed), with no other look at it; any other is
// checked now (InspectAttachment) and remembered.
AttachmentFile CheckAttachment(const std::string& path);
// Types the checked file unless it is typed, or was typed as it was checked
// (TypeAttachment), and remembers the type for CheckAttachment.
void TypeCheckedAttachment(AttachmentFile& file);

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

// A file to be attached that cannot be sent as it is: missing, not a regular
// file, unreadable, its name not UTF-8, or changed while it was being read.
// The message names the file.
class EQlAttachmentError : public EQlException {
 public:
  using EQlException::EQlException;
};

// Files refused as they are attached, while nothing is being sent: each one's
// refusal, one a line.
class EQlAttachRefused : public EQlAttachmentError {
 public:
  using EQlAttachmentError::EQlAttachmentError;
};

}  // namespace quillet
