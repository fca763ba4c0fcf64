/*
 * Converts bytes to and from RFC 3986 percent-encoding. PercentEncode writes every byte as %XX
 * except the unreserved ones and those the caller keeps plain. PercentDecode reverses it and
 * leaves a malformed escape as plain text.
 */
#include "coders/PercentEncoding.h"

#include "platform/TextUtils.h"

namespace quillet {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view bytes, std::string_view keptPlain) {
  std::string encoded;
  encoded.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Each byte listed in keptPlain stays itself, so passing "/" leaves a path's slashes plain.
    if (IsUnreserved(byte) || keptPlain.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += HexDigit(byte >> 4);
      encoded += HexDigit(byte);
    }
  }
  return encoded;
}

std::string PercentDecode(std::string_view text, TPlusSign plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits are read only when two bytes follow the "%", so a "%4" at the end is copied as
    // it is, while "%41" becomes "A".
    const int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
    // With pmKept a "+" falls to the last branch and is copied.
    if (text[i] == '+' && plus == TPlusSign::pmBlank) {
      out.push_back(' ');
    } else if (text[i] == '%' && high >= 0 && low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace quillet
