#pragma once
// Where and how a server's OAuth 2.0 tokens are obtained: the built-in
// providers of the provider table (Google for Gmail's servers; Microsoft for
// smtp.office365.com and smtp-mail.outlook.com) with the client registration
// the build was given,
// and a section of Quillet.ini per server that adds to or overrides them:
//
//   [OAUTH:smtp.example.com]
//   AuthorizationEndpoint=https://login.example.com/authorize
//   TokenEndpoint=https://login.example.com/token
//   Scope=smtp
//   ClientId=...
//   ClientSecret=...            (desktop clients of Google only)
//   TokenCommand=pass show mail/token   (a command printing an access token)
//
// A server with neither logs in with its password as before.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct OAuthProvider {
  std::string name;  // "Google", "Microsoft", or the server of a settings section
  std::string authorizationEndpoint;
  std::string tokenEndpoint;
  std::string scope;
  std::string clientId;
  // Google gives desktop clients a secret that is no secret once shipped in
  // a program; its token endpoint still wants it.
  std::string clientSecret;
  bool builtIn = false;
};

struct OAuthSettings {
  std::optional<OAuthProvider> provider;  // sign-in in the browser
  std::string tokenCommand;               // takes precedence over the provider
  bool Any() const { return provider.has_value() || !tokenCommand.empty(); }
};

// The settings section of a server: "OAUTH:" and its name, lower case,
// without IPv6 brackets.
std::string OAuthSectionName(std::string_view server);

// What the build and the settings file say about the server.
OAuthSettings OAuthSettingsFor(std::string_view server, const std::string& settingsPath);

// Raises EQlOAuthNoClient when the provider has no client ID: for a built-in
// one the message says where the README explains registering a client.
void RequireClientId(const OAuthProvider& provider, std::string_view server);

// Raises EQlOAuthSignInFailed unless the endpoint is https, or plain http to
// this machine's own address (127.0.0.0/8 or [::1]), where nothing travels a
// network.
void RequireSafeEndpoint(std::string_view url);

struct AuthorizationRequest {
  std::string redirectUri;
  std::string state;
  std::string codeChallenge;  // S256
  std::string loginHint;      // the account; omitted when empty
};

// The authorization endpoint with the request's query (RFC 6749 section
// 4.1.1, RFC 7636 section 4.3).
std::string AuthorizationUrl(const OAuthProvider& provider, const AuthorizationRequest& request);

// Bodies of the token endpoint's requests, form-encoded.
std::string CodeExchangeForm(const OAuthProvider& provider, std::string_view code,
                             std::string_view redirectUri, std::string_view codeVerifier);
std::string RefreshForm(const OAuthProvider& provider, std::string_view refreshToken);

struct TokenAnswer {
  std::string accessToken;
  std::string refreshToken;      // empty when the provider keeps the old one
  int64_t expiresInSeconds = 0;  // 0 when not given
  std::string idToken;           // OpenID Connect's, when the scope asked for openid
};

enum class TokenGrant { authorizationCode, refreshToken };

// Reads the token endpoint's answer. An error answer raises: invalid_grant
// to a refresh as EQlOAuthSignInAgain, anything else as EQlOAuthSignInFailed
// naming the provider's error and description.
TokenAnswer ReadTokenAnswer(TokenGrant grant, int httpStatus, std::string_view body);

// The authorization code of the redirect's query, after checking that its
// state is the one sent. Raises EQlOAuthSignInFailed for a user who denied
// (error=access_denied), a state that is not ours, or no code.
std::string CodeFromRedirect(std::string_view query, std::string_view expectedState);

// Percent-decodes form fields ("a=1&b=x%20y", "+" as blank); the first of
// repeated names wins.
std::optional<std::string> FormField(std::string_view query, std::string_view name);

}  // namespace quillet
