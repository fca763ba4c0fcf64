#include "smtp/OAuthSasl.h"

#include <optional>

#include "coders/Base64Decoder.h"
#include "coders/JsonMembers.h"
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
  const JsonMembers members = ReadJsonMembers(*json);
  const auto member = [&members](const char* name) {
    const auto found = members.find(name);
    return found == members.end() ? std::string() : found->second;
  };
  return {member("status"), member("scope"), member("schemes")};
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
