/*
 * Builds a server's OAuth settings and carries out the authorization-code flow. The provider table
 * and the client IDs given to the build are the base, and the server's Quillet.ini section is laid
 * over them. AuthorizationUrl makes the browser's address. CodeFromRedirect checks the redirect's
 * state and only then takes out the code. CodeExchangeForm and RefreshForm make the token
 * endpoint's bodies. ReadTokenAnswer turns the endpoint's JSON into a TokenAnswer or throws.
 * RequireClientId and RequireSafeEndpoint are checks to run before any request goes out.
 */
#include "app/oauth/OAuthProvider.h"

#include <arpa/inet.h>

#include <charconv>

#include "app/providers/MailProviders.h"
#include "app/stored/FormMemory.h"
#include "app/stored/IniFile.h"
#include "coders/JsonMembers.h"
#include "coders/PercentEncoding.h"
#include "net/InetAddress.h"
#include "app/oauth/OAuthErrors.h"
#include "app/stored/StoredText.h"
#include "platform/TextUtils.h"

// Client registrations a packager gives the build (CMake options of the same
// names); empty where none was given.
#ifndef QUILLET_GOOGLE_CLIENT_ID
#define QUILLET_GOOGLE_CLIENT_ID ""
#endif
#ifndef QUILLET_GOOGLE_CLIENT_SECRET
#define QUILLET_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef QUILLET_MICROSOFT_CLIENT_ID
#define QUILLET_MICROSOFT_CLIENT_ID ""
#endif

namespace quillet {
namespace {

// Copies the table's endpoints and scope and marks the provider built in. Only the names Google
// and Microsoft get a client ID from the build's macros, and only Google gets a secret. An empty
// macro leaves the ID empty, which RequireClientId then reports.
OAuthProvider FromTable(const ProviderOAuth& oauth) {
  OAuthProvider provider{std::string(oauth.name),
                         std::string(oauth.authorizationEndpoint),
                         std::string(oauth.tokenEndpoint),
                         std::string(oauth.scope),
                         "",
                         "",
                         true};
  if (oauth.name == "Google") {
    provider.clientId = QUILLET_GOOGLE_CLIENT_ID;
    provider.clientSecret = QUILLET_GOOGLE_CLIENT_SECRET;
  } else if (oauth.name == "Microsoft") {
    provider.clientId = QUILLET_MICROSOFT_CLIENT_ID;
  }
  return provider;
}

// Gives no provider when the server is not in the table or its entry has no OAuth data, so the
// caller falls back to a provider named by the server.
std::optional<OAuthProvider> BuiltInProvider(std::string_view server) {
  const MailProvider* known = ProviderForServer(server);
  if (known == nullptr || known->oauth == nullptr) return std::nullopt;
  return FromTable(*known->oauth);
}

// The section's value where it has the key, else the built-in one.
void Override(const TIniFile& settings, const std::string& section, const char* key,
              std::string& value) {
  // The current value is passed as ReadString's default, so a key missing from the section leaves
  // the built-in value as it was, and what is read is trimmed.
  value = Trim(settings.ReadString(section, key, value));
}

// The host of an http URL ("http://host:port/path"), brackets kept.
std::string_view HttpHost(std::string_view rest) {
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos)
    return {};  // no user info towards a token endpoint
  // A bracketed IPv6 host is cut just after ']', so "[::1]:9000" gives "[::1]"; a '[' with no ']'
  // gives empty text.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    return close == std::string_view::npos ? std::string_view{} : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

// Joins error and error_description with ": ". Either stands alone when the other is missing, and
// the result is empty when neither is present.
std::string Describe(const JsonMembers& answer) {
  std::string text;
  if (const auto error = answer.find("error"); error != answer.end()) text = error->second;
  if (const auto more = answer.find("error_description"); more != answer.end()) {
    text += (text.empty() ? "" : ": ") + more->second;
  }
  return text;
}

}  // namespace

std::string OAuthSectionName(std::string_view server) {
  return "OAUTH:" + FormMemory::PlainPasswordKey(std::string(server));
}

OAuthSettings OAuthSettingsFor(std::string_view server, const std::string& settingsPath) {
  const std::string key = FormMemory::PlainPasswordKey(std::string(server));
  OAuthSettings settings;
  // When the server yields an empty key, the settings stay empty: no token command and no
  // provider, so Any() is false.
  if (key.empty()) return settings;
  // Read as the window writes the file: ANSI while it fits, else UTF-8.
  const TIniFile file(settingsPath, StoredTextForm());
  const std::string section = OAuthSectionName(key);
  settings.tokenCommand = Trim(file.ReadString(section, "TokenCommand", ""));

  // A server not in the table starts from a provider named by its key, with no endpoints and
  // builtIn false; the file must fill in the endpoints.
  OAuthProvider provider =
      BuiltInProvider(server).value_or(OAuthProvider{key, "", "", "", "", "", false});
  Override(file, section, "AuthorizationEndpoint", provider.authorizationEndpoint);
  Override(file, section, "TokenEndpoint", provider.tokenEndpoint);
  Override(file, section, "Scope", provider.scope);
  Override(file, section, "ClientId", provider.clientId);
  Override(file, section, "ClientSecret", provider.clientSecret);
  // A built-in provider is always kept, even without a client ID. A provider from the file is kept
  // only when both endpoints are set, so a section with just TokenCommand or ClientId gives no
  // browser sign-in.
  if (provider.builtIn ||
      (!provider.authorizationEndpoint.empty() && !provider.tokenEndpoint.empty())) {
    settings.provider = std::move(provider);
  }
  return settings;
}

// Returns when a client ID is set. Otherwise the failure kind tells Google apart from other
// built-in providers and from a settings-file provider, and the message names the section where
// ClientId belongs.
void RequireClientId(const OAuthProvider& provider, std::string_view server) {
  if (!provider.clientId.empty()) return;
  const std::string section = OAuthSectionName(server);
  if (provider.builtIn) {
    throw EQlOAuthNoClient(
        provider.name == "Google" ? OAuthFailure::noGoogleClient : OAuthFailure::noBuiltInClient,
        "The server " + std::string(server) + " (" + provider.name +
            ") takes OAuth 2.0 sign-in only, and this build has no OAuth client ID for " +
            provider.name + ": set the key ClientId in the section [" + section +
            "] of Quillet.ini");
  }
  throw EQlOAuthNoClient(OAuthFailure::noClientSetting,
                         "The section [" + section + "] of Quillet.ini has no key ClientId");
}

void RequireSafeEndpoint(std::string_view url) {
  const std::string scheme = LowerCaseAscii(url.substr(0, url.find("://") + 3));
  if (scheme == "https://") return;
  if (scheme == "http://" && IsLoopbackAddress(HttpHost(url.substr(7)))) return;
  throw EQlOAuthSignInFailed(OAuthFailure::unsafeEndpoint,
                             "The OAuth server address \"" + std::string(url) +
                                 "\" is not https:// (plain http:// is taken only to this "
                                 "computer).");
}

// Joins with '&' when the endpoint already has a query, else with '?'. Every value is
// percent-encoded, and the method is fixed to S256, so codeChallenge must come from PkceChallenge.
std::string AuthorizationUrl(const OAuthProvider& provider, const AuthorizationRequest& request) {
  std::string url = provider.authorizationEndpoint;
  url += url.find('?') == std::string::npos ? "?" : "&";
  url += "response_type=code&client_id=" + PercentEncode(provider.clientId) +
         "&redirect_uri=" + PercentEncode(request.redirectUri) +
         "&scope=" + PercentEncode(provider.scope) +
         "&state=" + PercentEncode(request.state) +
         "&code_challenge=" + PercentEncode(request.codeChallenge) +
         "&code_challenge_method=S256";
  if (!request.loginHint.empty()) url += "&login_hint=" + PercentEncode(request.loginHint);
  return url;
}

namespace {

// client_id always goes in the body; client_secret goes in only when one is set.
std::string ClientFields(const OAuthProvider& provider) {
  std::string fields = "&client_id=" + PercentEncode(provider.clientId);
  if (!provider.clientSecret.empty()) {
    fields += "&client_secret=" + PercentEncode(provider.clientSecret);
  }
  return fields;
}

}  // namespace

// codeVerifier must be the one whose challenge went into AuthorizationUrl, and redirectUri must be
// the same text as in that request.
std::string CodeExchangeForm(const OAuthProvider& provider, std::string_view code,
                             std::string_view redirectUri, std::string_view codeVerifier) {
  return "grant_type=authorization_code&code=" + PercentEncode(code) +
         "&redirect_uri=" + PercentEncode(redirectUri) +
         "&code_verifier=" + PercentEncode(codeVerifier) + ClientFields(provider);
}

std::string RefreshForm(const OAuthProvider& provider, std::string_view refreshToken) {
  return "grant_type=refresh_token&refresh_token=" + PercentEncode(refreshToken) +
         ClientFields(provider);
}

// invalid_grant means a lost sign-in only for a refresh; in a code exchange it is an ordinary
// noToken failure that names the error.
TokenAnswer ReadTokenAnswer(TokenGrant grant, int httpStatus, std::string_view body) {
  const JsonMembers answer = ReadJsonMembers(body);
  const auto error = answer.find("error");
  if (error != answer.end() && error->second == "invalid_grant" &&
      grant == TokenGrant::refreshToken) {
    throw EQlOAuthSignInAgain();
  }
  const auto access = answer.find("access_token");
  // Any error member, a status outside 200-299, or a missing or empty access_token fails, so a 200
  // answer that carries an error still throws.
  if (error != answer.end() || httpStatus < 200 || httpStatus > 299 || access == answer.end() ||
      access->second.empty()) {
    const std::string reason = Describe(answer);
    throw EQlOAuthSignInFailed(OAuthFailure::noToken,
                               "The OAuth server gave no access token (HTTP " +
                                   std::to_string(httpStatus) +
                                   (reason.empty() ? "" : ", " + reason) + ").");
  }
  TokenAnswer token;
  token.accessToken = access->second;
  if (const auto refresh = answer.find("refresh_token"); refresh != answer.end()) {
    token.refreshToken = refresh->second;
  }
  if (const auto id = answer.find("id_token"); id != answer.end()) token.idToken = id->second;
  if (const auto expires = answer.find("expires_in"); expires != answer.end()) {
    // Some providers send the number as a string.
    std::string_view digits = expires->second;
    // from_chars reads only leading digits: "3600" and "3600abc" both give 3600, and text without
    // leading digits leaves expiresInSeconds at 0.
    std::from_chars(digits.data(), digits.data() + digits.size(), token.expiresInSeconds);
  }
  return token;
}

// Splits on '&', decodes each name with '+' as a blank and compares it whole. For "state=abc&code"
// and the name "code", the result is an empty string, not nullopt; a name not present gives
// nullopt.
std::optional<std::string> FormField(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The last pair has no '&', so the query becomes empty and the loop ends after it.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const auto equals = pair.find('=');
    if (PercentDecode(pair.substr(0, equals), TPlusSign::pmBlank) != name) continue;
    return equals == std::string_view::npos ? std::string()
                                            : PercentDecode(pair.substr(equals + 1), TPlusSign::pmBlank);
  }
  return std::nullopt;
}

// The state is checked before error and code, so even an error answer that carries another
// sign-in's state is reported as foreign, not as denied.
std::string CodeFromRedirect(std::string_view query, std::string_view expectedState) {
  const std::optional<std::string> state = FormField(query, "state");
  if (!state || *state != expectedState) {
    throw EQlOAuthSignInFailed(OAuthFailure::foreignAnswer,
                               "The browser's answer belongs to another sign-in: its state "
                               "does not match, and its code was rejected");
  }
  if (const auto error = FormField(query, "error")) {
    if (*error == "access_denied") {
      throw EQlOAuthSignInFailed(OAuthFailure::denied,
                                 "The access was not allowed in the browser (access_denied).");
    }
    const auto more = FormField(query, "error_description");
    throw EQlOAuthSignInFailed(OAuthFailure::refusedInBrowser,
                               "The OAuth server refused the sign-in: " + *error +
                                   (more ? ": " + *more : ""));
  }
  const std::optional<std::string> code = FormField(query, "code");
  // An empty "code=" counts the same as a missing code.
  if (!code || code->empty()) {
    throw EQlOAuthSignInFailed(OAuthFailure::noCode,
                               "The OAuth server sent the browser back without a code");
  }
  return *code;
}

}  // namespace quillet
