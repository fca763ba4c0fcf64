/*
 * Reads the top-level members of one JSON object into a name-to-text map with a single forward
 * cursor. Object takes name, colon, value and comma in turn. Value decodes a string, skips a
 * nested object or array as raw text, or keeps a scalar as written. Any fault ends the walk with
 * the members read so far.
 */
#include "coders/JsonMembers.h"

#include <cstdint>
#include <optional>

#include "platform/TextUtils.h"

namespace quillet {
namespace {

// Nesting deeper than this is no token answer; the reader gives up there
// rather than recursing without bound.
constexpr int kMaxDepth = 32;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  JsonMembers Object() {
    JsonMembers members;
    SkipBlanks();
    if (!Take('{')) return members;
    SkipBlanks();
    if (Take('}')) return members;
    while (true) {
      SkipBlanks();
      std::optional<std::string> name = String();
      SkipBlanks();
      if (!name || !Take(':')) return members;
      SkipBlanks();
      std::optional<std::string> value = Value();
      if (!value) return members;
      // A name seen twice keeps its last value.
      members[*name] = std::move(*value);
      SkipBlanks();
      if (Take(',')) continue;
      // Anything but a comma after a value ends the object, the closing brace included; text after
      // it is not looked at.
      return members;
    }
  }

 private:
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  bool Take(char c) {
    // Peek gives '\0' at the end, so the end check keeps Take('\0') from matching there.
    if (Peek() != c || AtEnd()) return false;
    ++at_;
    return true;
  }
  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n')) ++at_;
  }

  std::optional<std::string> Value() {
    if (Peek() == '"') return String();
    const std::size_t start = at_;
    if (Peek() == '{' || Peek() == '[') {
      if (!SkipNested(0)) return std::nullopt;
    } else {
      // A scalar runs to the next comma, closing bracket or blank and is kept as written, so true,
      // 12 or null come back as that text; its form is not checked.
      while (!AtEnd() && std::string_view(",}] \t\r\n").find(Peek()) == std::string_view::npos)
        ++at_;
    }
    // An empty value ends the walk, as when a colon is followed directly by a comma.
    if (at_ == start) return std::nullopt;
    return std::string(text_.substr(start, at_ - start));
  }

  // Steps over one object or array, strings inside included.
  bool SkipNested(int depth) {
    // The outer bracket is depth 0, so 33 nested levels pass and a 34th makes the whole value
    // fail.
    if (depth > kMaxDepth) return false;
    const char close = Peek() == '{' ? '}' : ']';
    ++at_;
    while (!AtEnd()) {
      const char c = Peek();
      if (c == close) {
        ++at_;
        return true;
      }
      if (c == '"') {
        // A string is read here only so that a bracket or quote inside it is not taken as
        // structure. Its decoded text is discarded, and Value keeps the raw span.
        if (!String()) return false;
      } else if (c == '{' || c == '[') {
        if (!SkipNested(depth + 1)) return false;
      } else {
        ++at_;
      }
    }
    return false;
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (!AtEnd()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (AtEnd()) return std::nullopt;
      const char escaped = text_[at_++];
      switch (escaped) {
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          if (!UnicodeEscape(out)) return std::nullopt;
          break;
        case '"':
        case '\\':
        case '/':
          out.push_back(escaped);
          break;
        default:
          // Not an escape of JSON: the text is broken here.
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<uint32_t> Hex4() {
    // at_ never passes the text's size, so this subtraction does not wrap.
    if (text_.size() - at_ < 4) return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexDigitValue(text_[at_++]);
      if (digit < 0) return std::nullopt;
      value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
  }

  // \uXXXX, a surrogate pair joined; a lone surrogate becomes U+FFFD.
  bool UnicodeEscape(std::string& out) {
    std::optional<uint32_t> unit = Hex4();
    if (!unit) return false;
    uint32_t code = *unit;
    if (code >= 0xD800 && code <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
      const std::size_t back = at_;
      at_ += 2;
      const std::optional<uint32_t> low = Hex4();
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
      } else {
        // Without a fitting low half the cursor goes back, so the following escape is read on its
        // own.
        at_ = back;
      }
    }
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
    AppendUtf8(out, code);
    return true;
  }

  static void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

JsonMembers ReadJsonMembers(std::string_view json) { return Reader(json).Object(); }

}  // namespace quillet
