#include "mail/MimeParameters.h"

#include <algorithm>

#include "coders/Encoder.h"
#include "coders/PercentEncoding.h"
#include "platform/RandomHex.h"

namespace quillet {

namespace {

// A name that any reader takes in a quoted string: printable ASCII without a
// quote, a backslash or a semicolon (which careless readers split at), and
// nothing an RFC 2047 reader would take for an encoded word, and blanks only
// single and inside.
constexpr size_t kMaxPlainNameBytes = 60;
// Encoded characters per RFC 2231 continuation: with "\tfilename*NN*=" and
// ";" the line stays under 78 characters.
constexpr size_t kMaxSegmentChars = 60;
// RFC 2047 section 2: an encoded word has at most 75 characters;
// 42 bytes make a word of 68, which with "\tname=\"" and the quote keeps
// the line within 78.
constexpr size_t kMaxEncodedWordBytes = 42;

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > kMaxPlainNameBytes) return false;
  if (name.find("=?") != std::string_view::npos) return false;
  // Readers trim a quoted value and may fold its blanks together.
  if (name.front() == ' ' || name.back() == ' ' || name.find("  ") != std::string_view::npos) {
    return false;
  }
  for (const char c : name) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == ';') return false;
  }
  return true;
}

// Length of the UTF-8 character starting at the byte (1 for a stray byte).
size_t CharLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(length, text.size() - at);
}

// RFC 2231 section 7's attribute-char stands for itself: beside the
// unreserved characters of URLs, the printable ones that are neither
// tspecials nor "*", "'" and "%".
std::string PercentEncoded(std::string_view bytes) { return PercentEncode(bytes, "!#$&+^`{|}"); }

// The name's encoded characters in pieces of whole characters, none longer
// than the limit (the first also carries the charset prefix).
StringList EncodedSegments(std::string_view name, std::string_view prefix) {
  StringList segments{std::string(prefix)};
  for (size_t at = 0; at < name.size();) {
    const size_t length = CharLength(name, at);
    const std::string piece = PercentEncoded(name.substr(at, length));
    if (segments.back().size() + piece.size() > kMaxSegmentChars) segments.emplace_back();
    segments.back() += piece;
    at += length;
  }
  return segments;
}

}  // namespace

std::string NewBoundary() { return "=_Quillet_" + RandomHex128(); }

bool BoundaryOccursIn(std::string_view boundary, const StringList& lines) {
  for (const std::string& line : lines) {
    if (line.find(boundary) != std::string::npos) return true;
  }
  return false;
}

std::string AttachmentContentType(std::string_view type, std::string_view fileName,
                                  std::string_view charset) {
  std::string value(type);
  if (!charset.empty()) value += "; charset=" + std::string(charset);
  if (IsPlainName(fileName)) {
    const std::string name = "name=\"" + std::string(fileName) + "\"";
    // "Content-Type: " and the value within the 78 characters of a line.
    const bool fits = charset.empty() || 14 + value.size() + 2 + name.size() <= 78;
    return value + (fits ? "; " : ";\r\n\t") + name;
  }
  // RFC 2047 section 5 does not allow encoded words in a quoted string, yet
  // readers that predate RFC 2231 know the name from here alone.
  value += ";\r\n\tname=\"";
  std::string word;
  bool first = true;
  const auto flush = [&] {
    if (!first) value += "\r\n\t";
    value += "=?UTF-8?B?" + EncodeText<TQlEncoderMIME>(word) + "?=";
    word.clear();
    first = false;
  };
  for (size_t at = 0; at < fileName.size();) {
    const size_t length = CharLength(fileName, at);
    if (word.size() + length > kMaxEncodedWordBytes) flush();
    word.append(fileName.substr(at, length));
    at += length;
  }
  if (!word.empty() || first) flush();
  return value + "\"";
}

std::string AttachmentDisposition(std::string_view fileName) {
  if (IsPlainName(fileName)) return "attachment; filename=\"" + std::string(fileName) + "\"";
  const StringList segments = EncodedSegments(fileName, "UTF-8''");
  if (segments.size() == 1) return "attachment;\r\n\tfilename*=" + segments.front();
  std::string value = "attachment";
  for (size_t i = 0; i < segments.size(); ++i) {
    value += ";\r\n\tfilename*" + std::to_string(i) + "*=" + segments[i];
  }
  return value;
}

uint64_t Base64BodySize(uint64_t bytes) {
  const uint64_t wholeLines = bytes / kBase64LineBytes;
  const uint64_t rest = bytes % kBase64LineBytes;
  return wholeLines * (76 + 2) + (rest == 0 ? 0 : (rest + 2) / 3 * 4 + 2);
}

void AppendBase64Line(std::string_view bytes, std::string& line) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const size_t whole = n - n % 3;
  for (size_t i = 0; i < whole; i += 3) {
    const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    const char out[4] = {kBase64Alphabet[group >> 18], kBase64Alphabet[(group >> 12) & 63],
                         kBase64Alphabet[(group >> 6) & 63], kBase64Alphabet[group & 63]};
    line.append(out, 4);
  }
  if (n % 3 == 0) return;
  const uint32_t b0 = in[whole];
  const uint32_t b1 = n % 3 == 2 ? in[whole + 1] : 0;
  const char out[4] = {kBase64Alphabet[b0 >> 2], kBase64Alphabet[((b0 << 4) & 63) | (b1 >> 4)],
                       n % 3 == 2 ? kBase64Alphabet[(b1 << 2) & 63] : '=', '='};
  line.append(out, 4);
}

}  // namespace quillet
