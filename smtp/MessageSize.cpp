#include "smtp/MessageSize.h"

#include "coders/EncodedWords.h"
#include "coders/QuotedPrintable.h"
#include "mail/MimeParameters.h"

namespace quillet {

namespace {

constexpr uint64_t kLineEnd = 2;

// What the data-line funnel writes for one line: each piece between line
// breaks with its own CR LF.
uint64_t DataLineSize(std::string_view line) {
  if (FindLineBreak(line) == std::string::npos) return line.size() + kLineEnd;
  uint64_t size = 0;
  for (const std::string& piece : SplitLines(line)) size += piece.size() + kLineEnd;
  return size;
}

uint64_t DataLinesSize(const StringList& lines) {
  uint64_t size = 0;
  for (const std::string& line : lines) size += DataLineSize(line);
  return size;
}

// Lines written as they stand, each followed by CR LF.
uint64_t PlainLinesSize(const StringList& lines) {
  uint64_t size = 0;
  for (const std::string& line : lines) size += line.size() + kLineEnd;
  return size;
}

StringList WireLines(std::string_view line) {
  if (FindLineBreak(line) == std::string::npos) return {std::string(line)};
  return SplitLines(line);
}

uint64_t QuotedPrintableSize(const TQlMessage& message) {
  uint64_t size = 0;
  StringList encoded;
  message.ForEachBodyLine([&](std::string_view stored) {
    for (const std::string& line : WireLines(stored)) {
      encoded.clear();
      AppendQuotedPrintableLines(line, encoded);
      size += DataLinesSize(encoded);
    }
  });
  return size;
}

uint64_t Iso2022JpSize(const TQlMessage& message) {
  uint64_t size = 0;
  message.ForEachBodyLine([&](std::string_view stored) {
    for (const std::string& line : WireLines(stored)) {
      size += ConvertToIso2022Jp(line).size() + kLineEnd;
    }
  });
  return size;
}

// A text's lines hold no line break: each LF becomes CR LF.
uint64_t BodyDataLinesSize(const TQlMessage& message) {
  const LineText& text = message.BodyText();
  if (!text.Empty()) return text.Bytes() + text.LineCount();
  uint64_t size = 0;
  message.ForEachBodyLine([&size](std::string_view line) { size += DataLineSize(line); });
  return size;
}

uint64_t BodyPlainLinesSize(const TQlMessage& message) {
  const LineText& text = message.BodyText();
  if (!text.Empty()) return text.Bytes() + text.LineCount();
  uint64_t size = 0;
  message.ForEachBodyLine([&size](std::string_view line) { size += line.size() + kLineEnd; });
  return size;
}

// The body as WriteMessageBody writes it.
uint64_t TextBodySize(const TQlMessage& message) {
  if (SameTextAscii(message.ContentTransferEncoding(), "quoted-printable")) {
    return QuotedPrintableSize(message);
  }
  if (ChooseHeaderCharset().VTransferHeader == TTransfer::iso2022jp &&
      !SameTextAscii(message.CharSet(), kUtf8CharSet)) {
    return Iso2022JpSize(message);
  }
  return BodyDataLinesSize(message);
}

uint64_t AttachmentPartSize(const TQlAttachment& attachment, uint64_t delimiter) {
  return delimiter +
         DataLineSize("Content-Type: " +
                      AttachmentContentType(attachment.contentType, attachment.fileName)) +
         DataLineSize("Content-Disposition: " + AttachmentDisposition(attachment.fileName)) +
         DataLineSize("Content-Transfer-Encoding: base64") + kLineEnd +
         (attachment.source ? Base64BodySize(attachment.source->Size()) : 0);
}

uint64_t MultipartBodySize(const TQlMessage& message) {
  const uint64_t delimiter = 2 + message.Boundary().size() + kLineEnd;
  uint64_t size = delimiter + DataLinesSize(message.TextPartHeaders()) + kLineEnd +
                  TextBodySize(message);
  for (const TQlAttachment& attachment : message.Attachments()) {
    size += AttachmentPartSize(attachment, delimiter);
  }
  return size + delimiter + 2;  // the closing delimiter ends in "--"
}

}  // namespace

uint64_t MessageSize(TQlMessage& message) {
  if (message.NoEncode()) {
    return PlainLinesSize(message.RawHeaders().Lines()) + kLineEnd +
           BodyPlainLinesSize(message);
  }
  const uint64_t headers = DataLinesSize(message.BuildHeaders()->Lines()) + kLineEnd;
  if (message.AttachmentCount() > 0) return headers + MultipartBodySize(message);
  return headers + TextBodySize(message);
}

}  // namespace quillet
