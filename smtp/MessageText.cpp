/*
 * Describes a message as an ordered stream of lines handed to a TQlMessageLines receiver. The
 * constructor fixes the header lines once, and WriteTo then gives the headers, the empty line, and
 * either the text body or the multipart parts. DataLine splits a line at its breaks into Line
 * calls, while StoredLine lines of a NoEncode message are passed on as they stand. The default
 * TextLines and Base64Lines turn bulk content into Line calls, and a receiver may override them.
 */
#include "smtp/MessageText.h"

#include <algorithm>

#include "coders/EncodedWords.h"
#include "coders/QuotedPrintable.h"
#include "mail/MimeParameters.h"

namespace quillet {

namespace {

// The lines a stored line stands for on the wire: itself, or, when it holds
// CR or LF, the lines the body's own text split gives.
template <class Visit>
void ForEachWireLine(std::string_view line, Visit&& visit) {
  // Most lines hold no break and are passed on without being copied.
  if (FindLineBreak(line) == std::string::npos) {
    visit(line);
    return;
  }
  // For example, "a\r\nb" gives the two lines "a" and "b".
  for (const std::string& piece : SplitLines(line)) visit(std::string_view(piece));
}

void WriteQuotedPrintableLines(const TQlMessage& message, TQlMessageLines& lines) {
  StringList encoded;
  message.ForEachBodyLine([&](std::string_view stored) {
    ForEachWireLine(stored, [&](std::string_view line) {
      // Cleared for each wire line, so only that line's quoted-printable pieces go out.
      encoded.clear();
      AppendQuotedPrintableLines(line, encoded);
      for (const std::string& piece : encoded) lines.DataLine(piece);
    });
  });
}

void WriteIso2022JpLines(const TQlMessage& message, TQlMessageLines& lines) {
  message.ForEachBodyLine([&](std::string_view stored) {
    // The converted line goes to Line and is not split again.
    ForEachWireLine(stored, [&](std::string_view line) { lines.Line(ConvertToIso2022Jp(line)); });
  });
}

void WriteAttachmentPart(const TQlAttachment& attachment, const std::string& delimiter,
                         TQlMessageLines& lines) {
  lines.DataLine(delimiter);
  lines.DataLine("Content-Type: " +
                 AttachmentContentType(attachment.contentType, attachment.fileName,
                                       attachment.charset));
  lines.DataLine("Content-Disposition: " + AttachmentDisposition(attachment.fileName));
  // This text is fixed and holds no break, so it skips DataLine.
  lines.Line("Content-Transfer-Encoding: base64");
  lines.Line("");
  if (attachment.source) lines.Base64Lines(*attachment.source);
}

}  // namespace

// The default sends each line of the text through Line; the counter overrides it.
void TQlMessageLines::TextLines(const LineText& text) {
  text.ForEachLine([this](std::string_view line) { Line(line); });
}

// The bytes a block leaves over wait for the next one, so only one block and
// one line are held at a time.
void TQlMessageLines::Base64Lines(TQlPartSource& source) {
  std::string carry;
  std::string line;
  const auto writeLine = [&](std::string_view bytes) {
    line.clear();
    AppendBase64Line(bytes, line);
    Line(line);
  };
  source.ReadBlocks([&](std::string_view block) {
    if (!carry.empty()) {
      // The carry is topped up to one full line. With 57-byte lines and blocks of 100 and 30
      // bytes, the first block gives one line and carries 43 bytes; the second supplies 14 more to
      // finish a line and carries 16, which go out at the end as a short last line.
      const size_t taken = std::min(kBase64LineBytes - carry.size(), block.size());
      carry.append(block.substr(0, taken));
      block.remove_prefix(taken);
      // A block too short to complete the line leaves it in the carry.
      if (carry.size() < kBase64LineBytes) return;
      writeLine(carry);
      carry.clear();
    }
    while (block.size() >= kBase64LineBytes) {
      writeLine(block.substr(0, kBase64LineBytes));
      block.remove_prefix(kBase64LineBytes);
    }
    carry.assign(block);
  });
  if (!carry.empty()) writeLine(carry);
}

void TQlMessageLines::DataLine(std::string_view line) {
  ForEachWireLine(line, [this](std::string_view piece) { Line(piece); });
}

// The header lines are fixed here: the stored ones for NoEncode, otherwise those built now, so
// counting and sending read the same lines.
TQlMessageText::TQlMessageText(TQlMessage& message)
    : message_(message),
      headers_(message.NoEncode() ? message.RawHeaders().Lines()
                                  : message.BuildHeaders()->Lines()) {}

void TQlMessageText::WriteTo(TQlMessageLines& lines, bool headersOnly) const {
  if (message_.NoEncode()) {
    for (const std::string& line : headers_) lines.StoredLine(line);
    // The empty line that ends the header block.
    lines.StoredLine("");
    if (!headersOnly) {
      message_.ForEachBodyLine([&lines](std::string_view line) { lines.StoredLine(line); });
    }
    return;
  }
  for (const std::string& line : headers_) lines.DataLine(line);
  lines.Line("");
  if (headersOnly) return;
  if (message_.AttachmentCount() > 0) {
    WriteMultipartBody(lines);
  } else {
    WriteTextBody(message_, lines);
  }
}

void TQlMessageText::WriteTextBody(const TQlMessage& message, TQlMessageLines& lines) {
  lines.TextBodyBegins();
  if (SameTextAscii(message.ContentTransferEncoding(), "quoted-printable")) {
    WriteQuotedPrintableLines(message, lines);
  } else if (ChooseHeaderCharset().VTransferHeader == TTransfer::iso2022jp &&
             !SameTextAscii(message.CharSet(), kUtf8CharSet)) {
    WriteIso2022JpLines(message, lines);
  } else {
    WriteBodyLines(message, lines);
  }
}

void TQlMessageText::WriteBodyLines(const TQlMessage& message, TQlMessageLines& lines) {
  // A body held as one text takes priority; only when it is empty are the stored lines read.
  if (!message.BodyText().Empty()) {
    lines.TextLines(message.BodyText());
    return;
  }
  message.ForEachBodyLine([&lines](std::string_view line) { lines.DataLine(line); });
}

void TQlMessageText::WriteMultipartBody(TQlMessageLines& lines) const {
  // BuildHeaders has chosen the boundary. The CR LF before each delimiter
  // belongs to it (RFC 2046 section 5.1.1), so after a part's own last line
  // an empty line comes first: the text keeps its last line break.
  const std::string delimiter = "--" + message_.Boundary();
  lines.DataLine(delimiter);
  for (const std::string& line : message_.TextPartHeaders()) lines.DataLine(line);
  lines.Line("");
  WriteTextBody(message_, lines);
  for (const TQlAttachment& attachment : message_.Attachments()) {
    // This empty line is the CR LF that belongs to the delimiter, so the previous part keeps its
    // own last line break.
    lines.Line("");
    WriteAttachmentPart(attachment, delimiter, lines);
  }
  // The same applies before the closing delimiter, which ends with "--".
  lines.Line("");
  lines.DataLine(delimiter + "--");
}

}  // namespace quillet
