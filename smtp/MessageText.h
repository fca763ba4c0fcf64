#pragma once
// A message as it goes out in the SMTP data phase, described once: the lines
// of its header block, the empty line, and its body - the text in its transfer
// form, or with attachments the parts of multipart/mixed (RFC 2046 section
// 5.1) - each handed to a receiver in order. The connection's receiver sends
// them (dot-stuffed) and copies them; a counting one gives the message's size
// (MessageSize.h). Whatever reads them, they are the same lines.
//
// A bare CR or LF never reaches a receiver through a header or body line:
// such a line is split there into lines (CR LF, lone CR and lone LF each end
// one). Lines of a message with NoEncode go as stored; their caller vouches
// for them.
//
// A message whose ContentTransferEncoding is quoted-printable has its body
// lines in that form (RFC 2045 section 6.7); under a Japanese locale the body
// of a message that is not UTF-8 goes in ISO-2022-JP.

#include <string_view>

#include "mail/Message.h"

namespace quillet {

// Receives a message's lines, each standing for the line followed by CR LF.
// What a receiver raises ends the message there.
class TQlMessageLines {
 public:
  virtual ~TQlMessageLines() = default;
  // A line holding no CR and no LF.
  virtual void Line(std::string_view line) = 0;
  // A line of a message with NoEncode: it goes as it stands.
  virtual void StoredLine(std::string_view line) = 0;
  // The text's body is about to follow.
  virtual void TextBodyBegins() {}
  // The lines of a text held as one; each holds no line break.
  virtual void TextLines(const LineText& text);
  // The Base64 lines of a file's bytes, 57 bytes a line, read from the source
  // while they are handed on; raises what the source raises.
  virtual void Base64Lines(TQlPartSource& source);

  // The line, split at its line breaks, each piece as a Line.
  void DataLine(std::string_view line);
};

class TQlMessageText {
 public:
  // Builds the header block now (BuildHeaders; a message with attachments
  // gets its boundary), so every reading of the text gives the same lines.
  // Raises what BuildHeaders raises.
  explicit TQlMessageText(TQlMessage& message);

  // The header block, the empty line, and the body unless headersOnly.
  void WriteTo(TQlMessageLines& lines, bool headersOnly = false) const;

  // The body of a message without attachments, in its transfer form.
  static void WriteTextBody(const TQlMessage& message, TQlMessageLines& lines);
  // The body's lines as they are held, split at their line breaks.
  static void WriteBodyLines(const TQlMessage& message, TQlMessageLines& lines);

 private:
  void WriteMultipartBody(TQlMessageLines& lines) const;

  const TQlMessage& message_;
  StringList headers_;
};

}  // namespace quillet
