#include "app/stored/StoredText.h"

#include <array>
#include <optional>
#include <utility>

#include "platform/CodePage.h"
#include "platform/TextUtils.h"

namespace quillet {

namespace {

bool HasByteOrderMark(std::string_view bytes) { return bytes.starts_with(kUtf8ByteOrderMark); }

bool AnsiIsSingleByte() {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (IsAnsiLeadByte(static_cast<unsigned char>(byte))) return false;
  }
  return true;
}

// ANSI bytes read one by one, a byte the code page leaves undefined (0x98 in
// windows-1251, 0x81 and four more in windows-1252) as the control character
// of its number, as Windows itself reads them; anything else would turn it
// into "?" and a rewrite of the file would lose it. Such a character has no
// ANSI byte, so the file is written back as UTF-8 and keeps it.
std::string AnsiToUtf8KeepingEveryByte(std::string_view bytes) {
  std::array<std::string, 256> table;
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    table[byte] = AnsiToUtf8(std::string_view(&c, 1));
    if (byte >= 0x80 && byte <= 0x9F && table[byte] == "?") {
      table[byte] = {static_cast<char>(0xC2), c};  // U+0080 to U+009F
    }
  }
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) text += table[static_cast<unsigned char>(c)];
  return text;
}

}  // namespace

std::string StoredBytes(std::string_view text) {
  std::optional<std::string> ansi = InAnsiCodePage(text);
  // ANSI bytes that begin like a byte-order mark would be read back as UTF-8.
  if (ansi && !HasByteOrderMark(*ansi)) return std::move(*ansi);
  std::string marked(kUtf8ByteOrderMark);
  marked += text;
  return marked;
}

std::string StoredText(std::string_view bytes) {
  if (HasByteOrderMark(bytes)) return std::string(bytes.substr(kUtf8ByteOrderMark.size()));
  std::string text = AnsiToUtf8(bytes);
  // Only a byte the code page does not define gives a "?" of its own.
  if (CountOf(text, '?') == CountOf(bytes, '?') || !AnsiIsSingleByte()) return text;
  return AnsiToUtf8KeepingEveryByte(bytes);
}

std::string LetterFileText(std::string_view bytes) {
  if (HasByteOrderMark(bytes)) return std::string(bytes.substr(kUtf8ByteOrderMark.size()));
  if (!IsAscii(bytes) && IsValidUtf8(bytes)) return std::string(bytes);
  return AnsiToUtf8(bytes);
}

FileTextForm StoredTextForm() { return {&StoredText, &StoredBytes}; }

}  // namespace quillet
