#pragma once
// The message writer: puts one message onto an open connection as its text
// for the SMTP data phase (MessageText.h) - header lines, an empty line, body
// lines - each ended by CR LF, with a leading dot doubled (RFC 5321 section
// 4.5.2). It never writes the terminating "." line and never reads.
//
// A message with attachments is written as multipart/mixed, each file read
// from its source while it is written; a source that fails raises through
// WriteMessage, and the message stays unfinished.
//
// While the message is written, the work of mode wmWrite runs with the
// message's size (see MessageSize.h) as its total.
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
#include "smtp/MessageText.h"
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
  // Describes the message (MessageText.h), counts it and writes it.
  virtual void WriteMessage(TQlMessage& message, bool headersOnly = false);
  // Writes the message described, with size as the work's total.
  void WriteMessageText(const TQlMessageText& text, uint64_t size, bool headersOnly = false);
  // The header block, without the empty line that ends it.
  virtual void WriteMessageHeader(TQlMessage& message);
  // The body of a message without attachments, in its transfer form.
  virtual void WriteMessageBody(TQlMessage& message);
  // The body's lines as they are held.
  virtual void WriteBodyLines(TQlMessage& message);

  // Not owned; nullptr for none. Set it before WriteMessage, clear it after.
  void SetMessageCopy(TQlMessageSink* copy) { messageCopy_ = copy; }
  TQlMessageSink* MessageCopy() const { return messageCopy_; }

 private:
  // The message's lines onto this connection and into the copy.
  class DataLines;

  // One line without line breaks, its leading dot doubled (RFC 5321 section 4.5.2).
  void WriteStuffedLine(std::string_view piece);
  // Every line of the message passes here on its way out.
  void WriteMessageLine(std::string_view line, std::string_view wire);

  TQlMessageSink* messageCopy_ = nullptr;
  std::string copyLine_;  // the line handed to the copy, its room kept from line to line
  std::string stuffed_;   // a line with its leading dot doubled, its room kept likewise
};

}  // namespace quillet
