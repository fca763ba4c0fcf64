#include "smtp/MessageSize.h"

#include "coders/EncodedWords.h"
#include "coders/QuotedPrintable.h"
#include "mail/MimeParameters.h"

namespace quillet {

namespace {

constexpr uint64_t kLineEnd = 2;

// What the data-line funnel writes for one line: each piece between line
// breaks with its own CR LF.
uint64_t DataLineSize(const std::string& line) {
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

StringList WireLines(const std::string& line) {
  if (FindLineBreak(line) == std::string::npos) return {line};
  return SplitLines(line);
}

uint64_t QuotedPrintableSize(const StringList& body) {
  uint64_t size = 0;
  StringList encoded;
  for (const std::string& stored : body) {
    for (const std::string& line : WireLines(stored)) {
      encoded.clear();
      AppendQuotedPrintableLines(line, encoded);
      size += DataLinesSize(encoded);
    }
  }
  return size;
}

uint64_t Iso2022JpSize(const StringList& body) {
  uint64_t size = 0;
  for (const std::string& stored : body) {
    for (const std::string& line : WireLines(stored)) {
      size += ConvertToIso2022Jp(line).size() + kLineEnd;
    }
  }
  return size;
}

// The body as WriteMessageBody writes it.
uint64_t TextBodySize(const TQlMessage& message) {
  if (SameTextAscii(message.ContentTransferEncoding(), "quoted-printable")) {
    return QuotedPrintableSize(message.Body());
  }
  if (ChooseHeaderCharset().VTransferHeader == TTransfer::iso2022jp &&
      !SameTextAscii(message.CharSet(), kUtf8CharSet)) {
    return Iso2022JpSize(message.Body());
  }
  return DataLinesSize(message.Body());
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
           PlainLinesSize(message.Body());
  }
  const uint64_t headers = DataLinesSize(message.BuildHeaders()->Lines()) + kLineEnd;
  if (message.AttachmentCount() > 0) return headers + MultipartBodySize(message);
  return headers + TextBodySize(message);
}

}  // namespace quillet
