#pragma once
// The message writer: puts one message onto an open connection as RFC 5322
// text for the SMTP data phase - header lines, an empty line, body lines -
// each ended by CR LF, with a leading dot doubled (RFC 5321 section 4.5.2).
// It never writes the terminating "." line and never reads.
//
// A bare CR or LF never reaches the wire through a header or body line: such
// a line is split there into lines (CR LF, lone CR and lone LF each end one),
// and each piece is dot-stuffed on its own. Lines of a message with NoEncode
// go out as stored; their caller vouches for them.
//
// A message whose ContentTransferEncoding is quoted-printable has its body
// lines written in that form (RFC 2045 section 6.7); the ISO-2022-JP body of a
// Japanese locale is not made for a UTF-8 message.
//
// A message with attachments is written as multipart/mixed: the body as the
// text part in the form above, then each file as a Base64 part read from its
// source while it is written; a source that fails raises through WriteMessage,
// and the message stays unfinished.
//
// While the message is written, the work of mode wmWrite runs with the
// message's size (see MessageSize.h) as its total, clamped to INT32_MAX.
//
// WriteMessage gathers the lines into large sends and has handed every one of
// them to the transport when it returns.
//
// Raises what BuildHeaders raises (before anything is written) and what the
// connection raises on a write (the rest of the message is then not written).
//
// A message copy, when set, receives every line of the message as the server
// will store it (before the leading dot is doubled), in order, so that what
// went out can be filed without being built a second time.

#include "mail/Message.h"
#include "smtp/TCPClient.h"

namespace quillet {

// Receives the message's lines; each stands for the line followed by CR LF.
// Must not throw: a copy that cannot be kept is the sink's own concern, never
// the letter's.
class TQlMessageSink {
 public:
  virtual ~TQlMessageSink() = default;
  virtual void MessageLine(const std::string& line) noexcept = 0;
};

class TQlMessageClient : public TQlTCPClient {
 public:
  virtual void WriteMessage(TQlMessage& message, bool headersOnly = false);
  // The header block, without the empty line that ends it.
  virtual void WriteMessageHeader(TQlMessage& message);
  virtual void WriteMessageBody(TQlMessage& message);
  virtual void WriteBodyLines(TQlMessage& message);

  // Not owned; nullptr for none. Set it before WriteMessage, clear it after.
  void SetMessageCopy(TQlMessageSink* copy) { messageCopy_ = copy; }
  TQlMessageSink* MessageCopy() const { return messageCopy_; }

 protected:
  // One line of the data phase: split at bare line ends, each piece dot-stuffed.
  void WriteDataLine(std::string_view line);
  void WriteQuotedPrintableLines(TQlMessage& message);
  // The parts of a message with attachments, after its header block.
  void WriteMultipartBody(TQlMessage& message);
  void WriteAttachmentPart(const TQlAttachment& attachment, const std::string& boundary);
  void WriteBase64Body(TQlPartSource& source);
  // One line without line breaks, its leading dot doubled (RFC 5321 section 4.5.2).
  void WriteStuffedLine(std::string_view piece);
  // Every line of the message passes here on its way out.
  void WriteMessageLine(std::string_view line, std::string_view wire);

 private:
  TQlMessageSink* messageCopy_ = nullptr;
  std::string copyLine_;  // the line handed to the copy, its room kept from line to line
  std::string stuffed_;   // a line with its leading dot doubled, its room kept likewise
};

}  // namespace quillet
