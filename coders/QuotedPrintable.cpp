/*
 * Splits one text line into quoted-printable lines, escaping each byte that cannot stand for
 * itself and inserting soft breaks so that no line passes 76 characters.
 */
#include "coders/QuotedPrintable.h"

#include "platform/TextUtils.h"

namespace quillet {

namespace {

// RFC 2045 section 6.7 rule 5: 76 characters, the soft break's "=" included.
constexpr size_t kMaxBeforeSoftBreak = 75;

constexpr std::string_view kMboxSeparator = "From ";

bool IsLiteral(unsigned char byte, bool lastOfLine) {
  if (byte == ' ' || byte == '\t') return !lastOfLine;
  return byte >= 33 && byte <= 126 && byte != '=';
}

}  // namespace

void AppendQuotedPrintableLines(std::string_view line, StringList& out) {
  std::string current;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    bool literal = IsLiteral(byte, i + 1 == line.size());
    // The test counts the room the byte needs (1, or 3 for an escape), so an escape is never split
    // by a soft break: with 74 characters held, "=C3" goes to a new line.
    if (current.size() + (literal ? 1 : 3) > kMaxBeforeSoftBreak) {
      out.push_back(std::move(current) + "=");
      current.clear();
    }
    // This is checked after the break, so a "From " that lands at the start of a new line is
    // caught as well; only its "F" is escaped.
    if (current.empty() && line.substr(i).starts_with(kMboxSeparator)) literal = false;
    if (literal) {
      current += static_cast<char>(byte);
    } else {
      current += '=';
      current += HexDigit(byte >> 4);
      current += HexDigit(byte);
    }
  }
  out.push_back(std::move(current));
}

}  // namespace quillet
