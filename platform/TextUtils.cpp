/*
 * Byte-wise text helpers: ASCII case changes and comparison, trimming, hex digits, a 32-bit
 * integer parser with decimal and hexadecimal forms, and splitting and joining lines. Splitting
 * rests on FindLineBreak, which both SplitLines and LineSplitter use. A whole text and a text that
 * arrives in pieces therefore break into lines at the same bytes.
 */
#include "platform/TextUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Errors.h"

namespace quillet {

namespace {

// The cast to unsigned char keeps bytes of 128 and above out of this test, so trims never remove
// them.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

// Only A to Z change; every other byte, including those above 127, is returned unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char HexDigit(unsigned value, bool lowerCase) {
  // Only the low four bits are used: 0x1F gives 'F', and 16 gives '0'.
  return (lowerCase ? "0123456789abcdef" : "0123456789ABCDEF")[value & 0x0F];
}

// Example: with source "a, b" and delimiter ", ", the result is "a" and source becomes "b". An
// empty delimiter is treated as not found, so the whole of source is returned.
std::string CutToken(std::string& source, std::string_view delimiter) {
  const auto pos = delimiter.empty() ? std::string::npos : source.find(delimiter);
  if (pos == std::string::npos) {
    std::string all = std::move(source);
    source.clear();
    return all;
  }
  std::string before = source.substr(0, pos);
  source.erase(0, pos + delimiter.size());
  return before;
}

std::string TrimLeft(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsBlankOrControl(text[start])) ++start;
  return std::string(text.substr(start));
}

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlankOrControl(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

// The right side is trimmed first, then the left, so both ends lose their bytes of 32 or below.
std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::string UpperCaseAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

std::string LowerCaseAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

size_t AsciiPrefixLength(std::string_view text) {
  // Eight bytes at a time: whole letters pass through here line by line.
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t i = 0;
  // Whole eight-byte words are tested first. The loop stops at the first word with a high bit set
  // and leaves i at that word's start.
  for (uint64_t word = 0; i + sizeof word <= text.size(); i += sizeof word) {
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

bool IsAscii(std::string_view text) { return AsciiPrefixLength(text) == text.size(); }

// Only spaces count as leading blanks. A sign comes before any hex marker, so "-$10" gives -16.
bool TryStrToInt(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // The text must have digits after the sign and marker: "", "-", "$" and "0x" all fail here.
  if (i >= text.size()) return false;
  // The negative limit is one larger than the positive one, so "-2147483648" is accepted and
  // "2147483648" is not.
  const int64_t limit = negative ? int64_t{1} << 31 : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0 || digit >= base) return false;
    magnitude = magnitude * base + digit;
    // The check runs after every digit, so the magnitude never goes past 2^31 before being
    // multiplied by at most 16. The product therefore always fits in int64_t.
    if (magnitude > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return value;
}

size_t FindLineBreak(std::string_view text, size_t from) {
  // memchr for LF, then for CR before it, a block at a time: find_first_of
  // would search its set once for every byte, and a whole-text LF search
  // would make text broken by lone CRs quadratic.
  constexpr size_t kBlock = 256;
  // Each block is at most 256 bytes, so a lone CR only costs a search up to the end of its own
  // block. A CR is searched for only before the block's first LF, and the earlier of the two wins.
  // In "ab\r\ncd" the LF is at 3, the CR before it at 2, and 2 is returned.
  for (size_t at = from; at < text.size(); at += kBlock) {
    const char* start = text.data() + at;
    const size_t length = std::min(kBlock, text.size() - at);
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', length));
    const size_t beforeLf = lf != nullptr ? static_cast<size_t>(lf - start) : length;
    const auto* cr = static_cast<const char*>(std::memchr(start, '\r', beforeLf));
    if (cr != nullptr) return at + static_cast<size_t>(cr - start);
    if (lf != nullptr) return at + beforeLf;
  }
  return std::string_view::npos;
}

size_t CountOf(std::string_view text, char wanted) {
  size_t count = 0;
  // Each search starts one past the last hit, so the count covers every occurrence, adjacent ones
  // included.
  for (size_t at = text.find(wanted); at != std::string_view::npos; at = text.find(wanted, at + 1)) {
    ++count;
  }
  return count;
}

StringList SplitLines(std::string_view text, bool stopAtNul) {
  // When there is no NUL, find gives npos and substr keeps the whole text.
  if (stopAtNul) text = text.substr(0, text.find('\0'));
  StringList lines;
  // One count first: a long letter has many lines, and growing the list
  // would copy them all again and again.
  lines.reserve(CountOf(text, '\n') + 1);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = FindLineBreak(text, start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // A CR directly followed by LF is skipped as one break. A lone CR or a lone LF is skipped as a
    // single byte, so "a\rb\nc\r\n" gives "a", "b", "c". Because the loop stops when start reaches
    // the end, a final break adds no empty line.
    const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    start = end + (crLf ? 2 : 1);
  }
  return lines;
}

std::string JoinLines(const StringList& lines) {
  size_t size = 0;
  // Two bytes are counted per line for the CR LF, so the reserve below matches the final size
  // exactly.
  for (const auto& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace quillet
