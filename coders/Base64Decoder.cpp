/*
 * Turns Base64 text back into bytes: trailing padding is stripped, each character is looked up as
 * six bits, and bytes are cut from the bits as they fill. The URL-safe form maps its two
 * characters onto the standard ones and reuses the same decoder.
 */
#include "coders/Base64Decoder.h"

#include <cstdint>

namespace quillet {

namespace {

// Gives -1 for '=' as well, so padding left inside the text makes decoding fail.
int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One character left over carries six bits, less than a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int sextet = SextetOf(c);
    if (sextet < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(sextet);
    count += 6;
    // Spare bits under eight are dropped: three characters give 18 bits, so two bytes and two
    // unused bits.
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

std::optional<std::string> DecodeBase64Url(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') {
      c = '+';
    } else if (c == '_') {
      c = '/';
    } else if (c == '+' || c == '/') {
      return std::nullopt;
    }
  }
  return DecodeBase64(standard);
}

}  // namespace quillet
