#pragma once
// The texts of the two OAuth 2.0 login mechanisms, before Base64: the client's
// first message of OAUTHBEARER (RFC 7628 section 3.1) and of XOAUTH2 (the
// form Google and Microsoft take), and what a server's refusal challenge says.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Errors.h"
#include "platform/TextUtils.h"

namespace quillet {

// "n,a=<user>,^Ahost=<host>^Aport=<port>^Aauth=Bearer <token>^A^A"; "," and
// "=" in the user are written as "=2C" and "=3D" (RFC 5801 section 4), and an
// empty user leaves the authorization identity out ("n,,").
std::string OAuthBearerMessage(const std::string& user, const std::string& host, int32_t port,
                               const std::string& token);

// "user=<user>^Aauth=Bearer <token>^A^A".
std::string XOAuth2Message(const std::string& user, const std::string& token);

// The members of the JSON object a refusing server sends Base64-encoded in
// its 334 challenge (RFC 7628 section 3.2.2); each empty when absent. A
// challenge that is not Base64 JSON leaves all three empty.
struct OAuthRefusal {
  std::string status;
  std::string scope;
  std::string schemes;
};
OAuthRefusal ReadOAuthRefusal(std::string_view challenge);

// The error text of a refused token: what the refusal named, then the
// server's final reply lines, each ended by CR LF.
std::string OAuthRefusalText(const OAuthRefusal& refusal, const StringList& replyLines);

// The server refused the OAuth 2.0 access token at AUTH, before the envelope:
// nothing was sent, so the caller may renew the token and send once more.
// Keeps the server's final reply code; the message says what the server's
// refusal named (its status, scope and schemes) and then its reply text.
class EQlOAuthRefused : public EQlProtocolReplyError {
 public:
  using EQlProtocolReplyError::EQlProtocolReplyError;
};

// A token was given, but the server offers neither OAUTHBEARER nor XOAUTH2;
// no other login is tried in its place.
class EQlOAuthNotOffered : public EQlException {
 public:
  EQlOAuthNotOffered()
      : EQlException(
            "The server offers no OAuth 2.0 login (OAUTHBEARER or XOAUTH2), so the access "
            "token was not sent and nothing was sent.") {}
};

}  // namespace quillet
