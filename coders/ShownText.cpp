/*
 * Walks the text one UTF-8 character at a time, copying printable characters, writing escapes for
 * controls, direction marks and invalid bytes, and stopping before the first piece that would pass
 * maxBytes.
 */
#include "coders/ShownText.h"

#include <cstdint>
#include <cstdio>

namespace quillet {
namespace {

// The length of the well-formed UTF-8 character at the start of text, 0 when
// there is none (RFC 3629: no overlong form, no surrogate, nothing above
// U+10FFFF).
std::size_t CharacterLength(std::string_view text, uint32_t& code) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  uint32_t minimum = 0;
  // Leads C0, C1 and F5 to FF, and any continuation byte 80 to BF, reach the last branch: no valid
  // character starts with them.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // Example: E2 80 AE builds 0x2, then 0x80, then 0x202E, which passes every later check.
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 builds 0, which is below 0x800.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool ActsInsteadOfShowing(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
         code == 0x200F || (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

std::string Escape(const char* form, uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, form, static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string ShownText(std::string_view text, std::size_t maxBytes) {
  std::string shown;
  while (!text.empty()) {
    uint32_t code = 0;
    std::size_t length = CharacterLength(text, code);
    std::string piece;
    if (length == 0) {
      // An invalid byte is escaped alone, and the scan resumes at the very next byte, so one bad
      // lead byte does not swallow the bytes that follow it.
      length = 1;
      piece = Escape("\\x%02X", static_cast<unsigned char>(text[0]));
    } else if (ActsInsteadOfShowing(code)) {
      piece = Escape(code < 0x80 ? "\\x%02X" : "\\u%04X", code);
    } else {
      piece = text.substr(0, length);
    }
    // A piece is taken whole or not at all, so the cut never falls inside a character or an
    // escape.
    if (shown.size() + piece.size() > maxBytes) break;
    shown += piece;
    text.remove_prefix(length);
  }
  return shown;
}

}  // namespace quillet
