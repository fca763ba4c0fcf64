#include "app/StoredText.h"

#include <algorithm>

#include "platform/CodePage.h"
#include "platform/TextUtils.h"

namespace quillet {

namespace {

bool HasByteOrderMark(std::string_view bytes) { return bytes.starts_with(kUtf8ByteOrderMark); }

// Length of the well-formed sequence starting at bytes[i], or 0.
size_t SequenceLength(std::string_view bytes, size_t i) {
  const auto at = [&bytes](size_t index) { return static_cast<unsigned char>(bytes[index]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;   // bounds of the second byte (RFC 3629, section 4)
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > bytes.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

bool FitsAnsi(std::string_view text) { return AnsiToUtf8(Utf8ToAnsi(text)) == text; }

bool IsUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = SequenceLength(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string StoredBytes(std::string_view text) {
  std::string ansi = Utf8ToAnsi(text);
  // ANSI bytes that begin like a byte-order mark would be read back as UTF-8.
  if (AnsiToUtf8(ansi) == text && !HasByteOrderMark(ansi)) return ansi;
  std::string marked(kUtf8ByteOrderMark);
  marked += text;
  return marked;
}

std::string StoredText(std::string_view bytes) {
  if (HasByteOrderMark(bytes)) return std::string(bytes.substr(kUtf8ByteOrderMark.size()));
  return AnsiToUtf8(bytes);
}

std::string LetterFileText(std::string_view bytes) {
  if (!HasByteOrderMark(bytes) && !IsAscii(bytes) && IsUtf8(bytes)) return std::string(bytes);
  return StoredText(bytes);
}

FileTextForm StoredTextForm() { return {&StoredText, &StoredBytes}; }

}  // namespace quillet
