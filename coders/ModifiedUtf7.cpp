/*
 * Writes a UTF-8 mailbox name in the modified UTF-7 of IMAP. Printable ASCII goes out as it is,
 * with '&' written as "&-". Every other character is decoded and gathered as UTF-16 units, and
 * when the run ends it is written as modified Base64 between '&' and '-'.
 */
#include "coders/ModifiedUtf7.h"

#include <cstdint>
#include <vector>

namespace quillet {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Base64 with ',' in place of '/'.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

bool DirectlyWritten(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

// One character from the UTF-8 text at position, which moves past it.
char32_t NextCharacter(std::string_view text, size_t& position) {
  const auto lead = static_cast<unsigned char>(text[position++]);
  int extra = 0;
  char32_t value = 0;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07;
  } else {
    // A stray continuation byte or a lead of 0xF8 and up gives the replacement character, and only
    // that one byte is consumed.
    return kReplacement;
  }
  for (int i = 0; i < extra; ++i) {
    if (position >= text.size() || (static_cast<unsigned char>(text[position]) & 0xC0) != 0x80) {
      // A short sequence gives U+FFFD; the continuation bytes already read stay consumed.
      return kReplacement;
    }
    value = (value << 6) | (static_cast<unsigned char>(text[position++]) & 0x3F);
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  return value;
}

void AppendUtf16(char32_t character, std::vector<uint16_t>& units) {
  if (character < 0x10000) {
    units.push_back(static_cast<uint16_t>(character));
    return;
  }
  // For example, U+1F600 becomes 0xF600 here, so its units are D83D and DE00.
  character -= 0x10000;
  units.push_back(static_cast<uint16_t>(0xD800 + (character >> 10)));
  units.push_back(static_cast<uint16_t>(0xDC00 + (character & 0x3FF)));
}

// The big-endian bytes of the units in modified Base64, without padding.
std::string ModifiedBase64(const std::vector<uint16_t>& units) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const uint16_t unit : units) {
    bits = (bits << 16) | unit;
    count += 16;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3F];
    }
  }
  // One unit is 16 bits: two full sextets and four bits left, which are padded with two zero bits
  // into a third character.
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
  return out;
}

}  // namespace

std::string ModifiedUtf7MailboxName(std::string_view utf8) {
  std::string name;
  std::vector<uint16_t> shifted;
  const auto closeShift = [&] {
    if (shifted.empty()) return;
    name += '&' + ModifiedBase64(shifted) + '-';
    shifted.clear();
  };
  for (size_t position = 0; position < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[position]);
    if (DirectlyWritten(byte)) {
      // Closing the pending run first keeps direct characters out of any shifted run. Control
      // bytes and 0x7F are not direct, so they go through NextCharacter and are shifted.
      closeShift();
      name += byte == '&' ? std::string("&-") : std::string(1, static_cast<char>(byte));
      ++position;
      continue;
    }
    AppendUtf16(NextCharacter(utf8, position), shifted);
  }
  closeShift();
  return name;
}

}  // namespace quillet
