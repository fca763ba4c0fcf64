/*
 * Counts a message's bytes by running its TQlMessageText through ByteCounter, a receiver that adds
 * up line lengths instead of sending them, with two bytes added for each line's CR LF.
 */
#include "smtp/MessageSize.h"

#include "mail/MimeParameters.h"

namespace quillet {

namespace {

constexpr uint64_t kLineEnd = 2;

class ByteCounter final : public TQlMessageLines {
 public:
  void Line(std::string_view line) override { bytes_ += line.size() + kLineEnd; }
  void StoredLine(std::string_view line) override { bytes_ += line.size() + kLineEnd; }
  // Each LF of the text becomes CR LF.
  void TextLines(const LineText& text) override { bytes_ += text.Bytes() + text.LineCount(); }
  // The Base64 length comes from the source's Size, so no file is read.
  void Base64Lines(TQlPartSource& source) override { bytes_ += Base64BodySize(source.Size()); }
  uint64_t Bytes() const { return bytes_; }

 private:
  uint64_t bytes_ = 0;
};

}  // namespace

uint64_t MessageSize(const TQlMessageText& text) {
  ByteCounter counter;
  text.WriteTo(counter);
  return counter.Bytes();
}

uint64_t MessageSize(TQlMessage& message) { return MessageSize(TQlMessageText(message)); }

}  // namespace quillet
