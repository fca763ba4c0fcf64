// The multipart side of the message writer (RFC 2046 section 5.1): every
// line, Base64 included, goes through the writer's data-line funnel, so what
// leaves is what a copy of the sent message records.

#include "mail/MimeParameters.h"
#include "smtp/MessageClient.h"

namespace quillet {

void TQlMessageClient::WriteMultipartBody(TQlMessage& message) {
  // BuildHeaders has chosen the boundary by now; the CR LF before each
  // delimiter belongs to it (RFC 2046 section 5.1.1), so no empty line is added.
  const std::string& boundary = message.Boundary();
  WriteDataLine("--" + boundary);
  for (const std::string& line : message.TextPartHeaders()) WriteDataLine(line);
  WriteDataLine("");
  WriteMessageBody(message);
  for (const TQlAttachment& attachment : message.Attachments()) {
    WriteAttachmentPart(attachment, boundary);
  }
  WriteDataLine("--" + boundary + "--");
}

void TQlMessageClient::WriteAttachmentPart(const TQlAttachment& attachment,
                                           const std::string& boundary) {
  WriteDataLine("--" + boundary);
  WriteDataLine("Content-Type: " + AttachmentContentType(attachment.contentType, attachment.fileName));
  WriteDataLine("Content-Disposition: " + AttachmentDisposition(attachment.fileName));
  WriteDataLine("Content-Transfer-Encoding: base64");
  WriteDataLine("");
  if (attachment.source) WriteBase64Body(*attachment.source);
}

// Lines of 57 bytes each; the bytes a block leaves over wait for the next one,
// so only one block and one line are held at a time.
void TQlMessageClient::WriteBase64Body(TQlPartSource& source) {
  const UntracedLines untraced(*this);
  std::string carry;
  std::string line;
  const auto writeLine = [&](std::string_view bytes) {
    line.clear();
    AppendBase64Line(bytes, line);
    WriteStuffedLine(line);
  };
  source.ReadBlocks([&](std::string_view block) {
    if (!carry.empty()) {
      const size_t taken = std::min(kBase64LineBytes - carry.size(), block.size());
      carry.append(block.substr(0, taken));
      block.remove_prefix(taken);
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

}  // namespace quillet
