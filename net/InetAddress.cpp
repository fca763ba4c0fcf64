/*
 * Parses IPv4 dotted quads and IPv6 literals into bytes, and writes IPv6 bytes back as text.
 * ParseIPv6 splits the text at its one "::" and reads the colon-separated groups on each side; the
 * right side may end in a dotted quad worth two groups. The head fills bytes from the front, the
 * tail fills them up to the last byte, and zeros stay between. The loopback test tries the quad
 * parser before the IPv6 one.
 */
#include "net/InetAddress.h"

#include <algorithm>
#include <vector>

#include "platform/TextUtils.h"

namespace quillet {
namespace {

std::optional<uint16_t> ParseGroup(std::string_view group) {
  // At most four hex digits, so value*16+digit never passes 0xFFFF; "1f" gives 1*16+15 = 31.
  if (group.empty() || group.size() > 4) return std::nullopt;
  uint16_t value = 0;
  for (const char c : group) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return value;
}

// A strict dotted quad: four decimal parts of 0 to 255, nothing else.
bool ParseStrictQuad(std::string_view text, uint8_t (&out)[4]) {
  int part = 0;
  // -1 marks a part with no digit yet, so ".1", "1..2" and "1.2.3." fail.
  int value = -1;
  for (const char c : text) {
    if (c == '.') {
      if (value < 0 || part == 3) return false;
      out[part++] = static_cast<uint8_t>(value);
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      // Checked after each digit, so "001" passes as 1 while "256" fails at its last digit.
      if (value > 255) return false;
    } else {
      return false;
    }
  }
  if (value < 0 || part != 3) return false;
  out[3] = static_cast<uint8_t>(value);
  return true;
}

// The groups of one side of "::"; an embedded dotted quad counts as two groups.
bool ParseGroups(std::string_view text, bool mayEndInQuad, std::vector<uint16_t>& groups) {
  // An empty side gives no groups, which is how a "::" at either end reads.
  if (text.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    // With no colon left, npos as the length takes the rest of the text.
    const std::string_view group = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (colon == std::string_view::npos && mayEndInQuad && group.find('.') != std::string_view::npos) {
      uint8_t quad[4];
      if (!ParseStrictQuad(group, quad)) return false;
      groups.push_back(static_cast<uint16_t>(quad[0] << 8 | quad[1]));
      groups.push_back(static_cast<uint16_t>(quad[2] << 8 | quad[3]));
      return true;
    }
    const auto value = ParseGroup(group);
    if (!value) return false;
    groups.push_back(*value);
    if (colon == std::string_view::npos) return true;
    start = colon + 1;
  }
}

}  // namespace

std::string_view WithoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::optional<TQlIPv6Bytes> ParseIPv6(std::string_view text) {
  text = WithoutBrackets(text);
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  std::vector<uint16_t> head, tail;
  const size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    // Without "::", exactly eight groups are needed.
    if (!ParseGroups(text, true, head) || head.size() != 8) return std::nullopt;
  } else {
    if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    if (!ParseGroups(text.substr(0, gap), false, head) ||
        !ParseGroups(text.substr(gap + 2), true, tail) || head.size() + tail.size() > 7) {
      return std::nullopt;
    }
  }
  TQlIPv6Bytes bytes{};
  for (size_t i = 0; i < head.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(head[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(head[i]);
  }
  // The tail ends at group 8: for "::1" the tail is {1}, tailStart is 7, and the 1 lands in bytes
  // 14 and 15.
  const size_t tailStart = 8 - tail.size();
  for (size_t i = 0; i < tail.size(); ++i) {
    bytes[2 * (tailStart + i)] = static_cast<uint8_t>(tail[i] >> 8);
    bytes[2 * (tailStart + i) + 1] = static_cast<uint8_t>(tail[i]);
  }
  return bytes;
}

bool IsIPv6Literal(std::string_view text) { return ParseIPv6(text).has_value(); }

std::string IPv6Text(const TQlIPv6Bytes& address) {
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
  // A starting length of 1 lets only runs of two or more win, and the strict > keeps the first of
  // equal runs.
  int bestStart = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      // Skips the rest of the run; since text now ends in ':', the next group adds no extra colon.
      i += bestLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (groups[i] >> shift) & 0xF;
      // shift 0 prints a lone "0" for a zero group.
      if (digit != 0 || started || shift == 0) {
        text += HexDigit(static_cast<unsigned>(digit), true);
        started = true;
      }
    }
  }
  return text;
}

bool IsLoopbackAddress(std::string_view ip) {
  uint8_t quad[4];
  if (ParseStrictQuad(ip, quad)) return quad[0] == 127;
  const auto bytes = ParseIPv6(ip);
  if (!bytes) return false;
  static constexpr TQlIPv6Bytes kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (*bytes == kLoopback) return true;
  // An IPv4-mapped address is ten zero bytes, two 0xFF bytes, then the quad, whose first byte must
  // be 127.
  return std::equal(kMappedPrefix, kMappedPrefix + 12, bytes->begin()) && (*bytes)[12] == 127;
}

}  // namespace quillet
