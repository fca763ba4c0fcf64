#include "smtp/OAuthSasl.h"

#include <cctype>
#include <optional>

#include "coders/Base64Decoder.h"
#include "coders/ShownText.h"
#include "platform/CodePage.h"

namespace quillet {

namespace {

constexpr char kSeparator = '\x01';
// Longer member values are cut: they end up in an error box.
constexpr size_t kMaxShownValue = 200;

std::string SaslName(const std::string& user) {
  std::string escaped;
  for (const char c : user) {
    if (c == ',') {
      escaped += "=2C";
    } else if (c == '=') {
      escaped += "=3D";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Just enough JSON (RFC 8259) for one flat object: string members are kept,
// numbers and literals kept as written, nested values skipped.
class JsonObjectReader {
 public:
  explicit JsonObjectReader(std::string_view text) : text_(text) {}

  std::optional<OAuthRefusal> Read() {
    OAuthRefusal refusal;
    if (!Take('{')) return std::nullopt;
    if (Take('}')) return refusal;
    do {
      std::optional<std::string> name = String();
      if (!name || !Take(':')) return std::nullopt;
      std::optional<std::string> value = Value();
      if (!value) return std::nullopt;
      if (*name == "status") refusal.status = *value;
      if (*name == "scope") refusal.scope = *value;
      if (*name == "schemes") refusal.schemes = *value;
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return refusal;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  bool Take(char c) {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  std::optional<std::string> Value() {
    SkipBlanks();
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    if (c == '"') return String();
    if (c == '{' || c == '[') return SkipNested();
    const size_t start = pos_;
    while (pos_ < text_.size() && std::string_view(",}] \t\r\n").find(text_[pos_]) ==
                                      std::string_view::npos) {
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<std::string> SkipNested() {
    int depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (!String()) return std::nullopt;
        continue;
      }
      ++pos_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return std::string();
    }
    return std::nullopt;
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string value;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return value;
      if (c != '\\') {
        value += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      if (!Escape(text_[pos_++], value)) return std::nullopt;
    }
    return std::nullopt;
  }

  bool Escape(char c, std::string& value) {
    switch (c) {
      case '"': case '\\': case '/': value += c; return true;
      case 'b': value += '\b'; return true;
      case 'f': value += '\f'; return true;
      case 'n': value += '\n'; return true;
      case 'r': value += '\r'; return true;
      case 't': value += '\t'; return true;
      case 'u': return Unicode(value);
      default: return false;
    }
  }

  // A \uXXXX escape as UTF-8; a lone surrogate half becomes U+FFFD.
  bool Unicode(std::string& value) {
    if (pos_ + 4 > text_.size()) return false;
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
      code = code * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(h))
                                                    ? h - '0'
                                                    : std::tolower(h) - 'a' + 10);
    }
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
    if (code < 0x80) {
      value += static_cast<char>(code);
    } else if (code < 0x800) {
      value += static_cast<char>(0xC0 | (code >> 6));
      value += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      value += static_cast<char>(0xE0 | (code >> 12));
      value += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      value += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// The server's reply in the same UTF-8 as the values before it, so the whole
// text is read in one charset; a reply that is no UTF-8 is in the ANSI code page.
std::string AsUtf8(const std::string& replyText) {
  return IsValidUtf8(replyText) ? replyText : AnsiToUtf8(replyText);
}

}  // namespace

std::string OAuthBearerMessage(const std::string& user, const std::string& host, int32_t port,
                               const std::string& token) {
  const std::string identity = user.empty() ? std::string() : "a=" + SaslName(user);
  return "n," + identity + "," + kSeparator + "host=" + host + kSeparator +
         "port=" + std::to_string(port) + kSeparator + "auth=Bearer " + token + kSeparator +
         kSeparator;
}

std::string XOAuth2Message(const std::string& user, const std::string& token) {
  return "user=" + user + kSeparator + "auth=Bearer " + token + kSeparator + kSeparator;
}

OAuthRefusal ReadOAuthRefusal(std::string_view challenge) {
  const std::optional<std::string> json = DecodeBase64(Trim(challenge));
  if (!json) return {};
  return JsonObjectReader(*json).Read().value_or(OAuthRefusal{});
}

std::string OAuthRefusalText(const OAuthRefusal& refusal, const StringList& replyLines) {
  std::string details;
  const auto add = [&details](const char* name, const std::string& value) {
    if (value.empty()) return;
    details += (details.empty() ? " (" : "; ") + std::string(name) + ": " +
               ShownText(value, kMaxShownValue);
  };
  add("status", refusal.status);
  add("scope", refusal.scope);
  add("schemes", refusal.schemes);
  if (!details.empty()) details += ")";
  return "The server refused the OAuth 2.0 access token" + details + ".\r\n" +
         AsUtf8(JoinLines(replyLines));
}

}  // namespace quillet
