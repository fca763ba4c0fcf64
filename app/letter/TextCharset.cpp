#include "app/letter/TextCharset.h"

#include "app/letter/MediaType.h"
#include "platform/CodePage.h"
#include "platform/SystemLocale.h"

namespace quillet {

namespace {

// The bytes at the end of the block that begin a character the block does not
// finish (at most 3); 0 when it ends on a whole character or on bytes no
// character can be made of.
size_t UnfinishedBytes(std::string_view block) {
  for (size_t back = 1; back <= 4 && back <= block.size(); ++back) {
    const auto byte = static_cast<unsigned char>(block[block.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const size_t length = byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    return length > back ? back : 0;
  }
  return 0;
}

bool IsAsciiBytes(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void TextCharsetScan::Add(std::string_view block) {
  if (ascii_ && IsAsciiBytes(block)) return;
  ascii_ = false;
  if (!utf8_) return;
  std::string whole = unfinished_;
  whole.append(block);
  const size_t unfinished = UnfinishedBytes(whole);
  unfinished_ = whole.substr(whole.size() - unfinished);
  whole.resize(whole.size() - unfinished);
  utf8_ = IsValidUtf8(whole);
}

std::string TextCharsetScan::Charset(std::string_view firstBytes) const {
  if (ascii_) return "us-ascii";
  if (utf8_ && unfinished_.empty()) return "utf-8";
  const std::string known = MediaEncodingOf(firstBytes);
  if (known == "utf-16le" || known == "utf-16be") return known;
  return CodePageMimeName(AnsiCodePage());
}

}  // namespace quillet
