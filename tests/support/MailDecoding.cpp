/*
 * Decodes what the mail writer produces so tests can compare it with the input: RFC 2047 encoded
 * words in header values and quoted-printable body lines. Both decoders rely on HexValue, and
 * header decoding relies on DecodeWord, which chooses Q or Base64 by the encoding letter. A bad
 * escape or Base64 character throws std::invalid_argument.
 */
#include "support/MailDecoding.h"

#include <algorithm>
#include <stdexcept>

namespace quillet::testing {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::invalid_argument(std::string("not a hexadecimal digit: ") + c);
}

// Collects six bits per character and emits a byte whenever eight are held. For "QQ==": the first
// Q gives 16; the second gives 16<<6|16 = 1040 with 12 bits, emitting 1040>>4 = 65, "A". The first
// '=' ends the input.
std::string DecodeBase64(std::string_view text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const size_t value = alphabet.find(c);
    if (value == std::string::npos) throw std::invalid_argument("not Base64");
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::string DecodeQ(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out += ' ';
    } else if (text[i] == '=' && i + 2 < text.size()) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text an encoded word "=?charset?X?text?=" carries, or nothing.
bool DecodeWord(std::string_view word, std::string& out) {
  // In "=?UTF-8?B?QQ==?=" the charset ends at index 7, the letter is B, and the text is the 4
  // characters from index 10; any letter other than Q or q is read as Base64.
  if (word.size() < 8 || !word.starts_with("=?") || !word.ends_with("?=")) return false;
  const size_t charsetEnd = word.find('?', 2);
  if (charsetEnd == std::string_view::npos || charsetEnd + 3 >= word.size() ||
      word[charsetEnd + 2] != '?') {
    return false;
  }
  const char letter = word[charsetEnd + 1];
  const std::string_view text = word.substr(charsetEnd + 3, word.size() - charsetEnd - 5);
  out = letter == 'Q' || letter == 'q' ? DecodeQ(text) : DecodeBase64(text);
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string DecodeHeaderValue(std::string_view value, BlankBetweenWords blanks) {
  std::string unfolded;
  // Only CR LF pairs are removed; the blank that starts each folded line stays and becomes part of
  // the next gap.
  for (size_t i = 0; i < value.size(); ++i) {
    if (value.substr(i, 2) == "\r\n") {
      ++i;
      continue;
    }
    unfolded += value[i];
  }
  std::string out;
  bool afterEncodedWord = false;
  size_t i = 0;
  while (i < unfolded.size()) {
    const size_t gapEnd = std::min(unfolded.find_first_not_of(" \t", i), unfolded.size());
    const std::string gap = unfolded.substr(i, gapEnd - i);
    size_t wordEnd = gapEnd;
    while (wordEnd < unfolded.size() && !IsBlank(unfolded[wordEnd])) ++wordEnd;
    const std::string_view word = std::string_view(unfolded).substr(gapEnd, wordEnd - gapEnd);
    std::string decoded;
    const bool encoded = DecodeWord(word, decoded);
    // Between two encoded words the gap is dropped, or with kept becomes one space: "=?x?Q?a?=
    // =?x?Q?b?=" reads "ab" or "a b". Any other gap is copied unchanged.
    if (!(encoded && afterEncodedWord && blanks == BlankBetweenWords::dropped)) {
      out += encoded && afterEncodedWord && !gap.empty() ? " " : gap;
    }
    out += encoded ? decoded : std::string(word);
    afterEncodedWord = encoded;
    i = wordEnd;
  }
  return out;
}

std::string DecodeQuotedPrintable(const StringList& lines) {
  std::string out;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    // A trailing '=' is a soft line break: it is removed and no CR LF follows, so ["ab=3D=", "c"]
    // reads "ab=c". The last line never gets a CR LF.
    const bool soft = !line.empty() && line.back() == '=';
    const std::string_view text = std::string_view(line).substr(0, line.size() - (soft ? 1 : 0));
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '=') {
        out += text[i];
        continue;
      }
      if (i + 2 >= text.size()) {
        throw std::invalid_argument("a cut escape in: " + line);
      }
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    }
    if (!soft && n + 1 < lines.size()) out += "\r\n";
  }
  return out;
}

}  // namespace quillet::testing
