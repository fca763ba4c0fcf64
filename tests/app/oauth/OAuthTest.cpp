// The sign-in's pieces that need no window: PKCE, the authorization URL, the
// token endpoint's answers, the redirect's checks and the per-server settings.

#include <gtest/gtest.h>

#include <set>

#include "app/ErrorAdvice.h"
#include "app/oauth/OAuthErrors.h"
#include "app/oauth/OAuthPkce.h"
#include "app/oauth/OAuthProvider.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::TempFolder;

TEST(OAuthPkceTest, ChallengeMatchesTheRfc7636Vector) {
  // RFC 7636 appendix B.
  EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Each row pairs raw bytes with their unpadded base64url text. For example, 0xFB is 111110 11;
  // 111110 is 62, which is '-', and 11 padded to 110000 is 48, which is 'w', so no '=' follows.
  // Two 0xFF bytes split into 63, 63 and 111100 (60), which gives "__8". The empty input must give
  // empty text.
  const struct {
    std::string bytes;
    std::string text;
  } base64url[] = {{"", ""}, {"\xfb", "-w"}, {"\xff\xff", "__8"}, {"abc", "YWJj"}};
  for (const auto& item : base64url) EXPECT_EQ(Base64UrlNoPadding(item.bytes), item.text);
}

TEST(OAuthPkceTest, VerifiersAndStatesAreFreshUnreservedText) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string verifier = NewPkceVerifier();
    const std::string state = NewOAuthState();
    // RFC 7636 allows a code verifier of 43 to 128 characters, so both bounds are asserted on
    // every round.
    ASSERT_GE(verifier.size(), 43u);
    ASSERT_LE(verifier.size(), 128u);
    ASSERT_GE(state.size(), 22u);
    for (char c : verifier + state) {
      // The cast keeps std::isalnum away from negative char values. The other four characters
      // complete the unreserved set, so neither value needs percent-encoding in a URL or form.
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
                  c == '~')
          << c;
    }
    // Verifiers and states go into one set, so a state that repeats a verifier also counts as a
    // duplicate.
    seen.insert(verifier);
    seen.insert(state);
  }
  // 50 rounds insert 100 strings; any repeat in either value, or between them, leaves fewer than
  // 100.
  EXPECT_EQ(seen.size(), 100u);
}

// The authorization endpoint already has a query and the client id has a space, so the tests below
// see '&' joining and %20 encoding. The empty sixth field is the absent client secret, and the
// last field marks the provider as not built in.
OAuthProvider TestProvider() {
  return {"srv",
          "http://127.0.0.1:8080/authorize?tenant=x",
          "http://127.0.0.1:8080/token",
          "smtp offline_access",
          "client 1",
          "",
          false};
}

// The parameters follow the endpoint's own "tenant=x" in a fixed order. Reserved characters are
// percent-encoded ('+' as %2B, '@' as %40, ':' and '/' in the redirect URI), and a space becomes
// %20 rather than '+'.
TEST(OAuthRequestTest, AuthorizationUrlCarriesPkceStateAndHint) {
  const std::string url = AuthorizationUrl(
      TestProvider(), {"http://127.0.0.1:5000/", "st-1", "E9Mel", "anna+x@example.com"});
  EXPECT_EQ(url,
            "http://127.0.0.1:8080/authorize?tenant=x&response_type=code&client_id=client%201"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2F&scope=smtp%20offline_access"
            "&state=st-1&code_challenge=E9Mel&code_challenge_method=S256"
            "&login_hint=anna%2Bx%40example.com");
  // FormField must undo that encoding and give back the hint exactly as typed.
  EXPECT_EQ(FormField(url.substr(url.find('?') + 1), "login_hint"), "anna+x@example.com");
  // An empty hint leaves the login_hint parameter out entirely.
  EXPECT_EQ(AuthorizationUrl(TestProvider(), {"r", "s", "c", ""}).find("login_hint"),
            std::string::npos);
}

// '/' in the code is encoded as %2F, while '~' in the verifier stays as it is because it is
// unreserved. With no secret, the form ends at client_id.
TEST(OAuthRequestTest, TokenFormsSendTheSecretOnlyWhereThereIsOne) {
  OAuthProvider provider = TestProvider();
  EXPECT_EQ(CodeExchangeForm(provider, "c/1", "http://127.0.0.1:9/", "v~"),
            "grant_type=authorization_code&code=c%2F1&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2F"
            "&code_verifier=v~&client_id=client%201");
  // Once a secret is set, it follows client_id, here in a refresh form.
  provider.clientSecret = "GOCSPX-x";
  EXPECT_EQ(RefreshForm(provider, "1//r"),
            "grant_type=refresh_token&refresh_token=1%2F%2Fr&client_id=client%201"
            "&client_secret=GOCSPX-x");
}

// expires_in arrives as the string "3600" and must still be read as the number 3600.
TEST(OAuthAnswerTest, TokenAnswersAndTheirRefusals) {
  const TokenAnswer token = ReadTokenAnswer(
      TokenGrant::authorizationCode, 200,
      R"({"access_token":"at","token_type":"Bearer","expires_in":"3600","refresh_token":"rt"})");
  EXPECT_EQ(token.accessToken, "at");
  EXPECT_EQ(token.refreshToken, "rt");
  EXPECT_EQ(token.expiresInSeconds, 3600);
  EXPECT_EQ(token.idToken, "");
  EXPECT_EQ(ReadTokenAnswer(TokenGrant::authorizationCode, 200,
                            R"({"access_token":"a","id_token":"h.p.s"})")
                .idToken,
            "h.p.s");
  // A refresh answer without refresh_token leaves refreshToken empty rather than failing.
  EXPECT_EQ(ReadTokenAnswer(TokenGrant::refreshToken, 200, R"({"access_token":"a2"})").refreshToken,
            "");

  // Only invalid_grant on a refresh grant means the stored sign-in is lost. The same error on a
  // code grant appears among the rows below.
  EXPECT_THROW(ReadTokenAnswer(TokenGrant::refreshToken, 400, R"({"error":"invalid_grant"})"),
               EQlOAuthSignInAgain);
  // Every row must raise EQlOAuthSignInFailed. The message must contain the shown text: "error:
  // description" when the body gives a description, or the HTTP status when the body is not JSON
  // or a 200 carries no access_token.
  const struct {
    TokenGrant grant;
    int status;
    const char* body;
    const char* shown;
  } refused[] = {
      // A code refused is a failed sign-in, not a lost one.
      {TokenGrant::authorizationCode, 400, R"({"error":"invalid_grant"})", "invalid_grant"},
      {TokenGrant::refreshToken, 401,
       R"({"error":"invalid_client","error_description":"no such app"})",
       "invalid_client: no such app"},
      {TokenGrant::refreshToken, 500, "<html>down</html>", "HTTP 500"},
      {TokenGrant::authorizationCode, 200, R"({"token_type":"Bearer"})", "HTTP 200"},
  };
  // Returning normally and raising sign-in-again are both wrong outcomes here, and each gets its
  // own failure report.
  for (const auto& item : refused) {
    try {
      ReadTokenAnswer(item.grant, item.status, item.body);
      ADD_FAILURE() << item.body;
    } catch (const EQlOAuthSignInAgain&) {
      ADD_FAILURE() << "sign-in-again for " << item.body;
    } catch (const EQlOAuthSignInFailed& failure) {
      EXPECT_NE(failure.Message().find(item.shown), std::string::npos) << failure.Message();
      // rfind with position 0 can only match at the start, so this is a prefix check on the
      // advice.
      EXPECT_EQ(ErrorAdvice(failure).rfind("Сервер входа не выдал токен:", 0), 0u) << item.body;
    }
  }
}

TEST(OAuthRedirectTest, TheCodeComesOnlyWithOurState) {
  // The code is percent-decoded (%2F gives '/'), and an extra scope parameter is ignored.
  EXPECT_EQ(CodeFromRedirect("code=4%2F0Ab&state=s1&scope=x", "s1"), "4/0Ab");
  // The state is checked before anything else. A missing or foreign state is reported as "state"
  // even when the query carries an error, and the error description's '+' is read as a space.
  const struct {
    const char* query;
    const char* shown;
    const char* advice;
  } refused[] = {
      {"code=c&state=other", "state", "не относится к этому входу"},
      {"code=c", "state", "не относится к этому входу"},
      {"error=access_denied&state=s1", "access_denied", "не дано разрешение"},
      // A denial that is not ours is still not ours.
      {"error=access_denied&state=zz", "state", "не относится к этому входу"},
      {"error=server_error&error_description=down+now&state=s1", "server_error: down now",
       "Сервер входа отказал"},
      {"state=s1", "without a code", "без кода"},
  };
  for (const auto& item : refused) {
    try {
      // Every row is checked against the expected state "s1".
      CodeFromRedirect(item.query, "s1");
      ADD_FAILURE() << item.query;
    } catch (const EQlOAuthSignInFailed& failure) {
      EXPECT_NE(failure.Message().find(item.shown), std::string::npos) << failure.Message();
      EXPECT_NE(ErrorAdvice(failure).find(item.advice), std::string::npos) << item.query;
    }
  }
}

// https is accepted for any host and its scheme is matched without regard to case. Plain http
// passes only for the literal loopback addresses 127.x.x.x and [::1].
TEST(OAuthEndpointTest, PlainHttpOnlyToThisMachine) {
  for (const char* url : {"https://oauth2.googleapis.com/token", "HTTPS://x/",
                          "http://127.0.0.1:9/t", "http://127.1.2.3/t", "http://[::1]:8/t"}) {
    EXPECT_NO_THROW(RequireSafeEndpoint(url)) << url;
  }
  for (const char* url :
       {"http://example.com/token", "http://localhost/t", "http://127.0.0.1.evil.com/",
        "http://user@127.0.0.1/", "http://10.0.0.1/", "ftp://127.0.0.1/", "token"}) {
    EXPECT_THROW(RequireSafeEndpoint(url), EQlOAuthSignInFailed) << url;
  }
}

TEST(OAuthSettingsTest, BuiltInProvidersSectionsAndPlainServers) {
  TempFolder folder;
  const std::string ini = folder.File("Quillet.ini");
  // The sections give a complete own provider, a client-id override for a built-in host, a token
  // command for the IPv6 host written without brackets, and a provider missing its token endpoint.
  folder.Write("Quillet.ini",
               "[OAUTH:mail.example.org]\nAuthorizationEndpoint=http://127.0.0.1:1/a\n"
               "TokenEndpoint=http://127.0.0.1:1/t\nScope=smtp\nClientId=abc\n"
               "[OAUTH:smtp-mail.outlook.com]\nClientId=ms-id\n"
               "[OAUTH:::1]\nTokenCommand=echo t\n"
               "[OAUTH:half.example.org]\nAuthorizationEndpoint=https://a/\n");

  // The typed host is trimmed and lowercased before the built-in table is consulted.
  const OAuthSettings google = OAuthSettingsFor(" SMTP.Gmail.com ", ini);
  ASSERT_TRUE(google.provider);
  EXPECT_TRUE(google.provider->builtIn);
  EXPECT_EQ(google.provider->scope, "https://mail.google.com/ openid email");
  EXPECT_EQ(google.provider->tokenEndpoint, "https://oauth2.googleapis.com/token");

  // The section adds only ClientId; the built-in name, scope and endpoints stay.
  const OAuthSettings outlook = OAuthSettingsFor("smtp-mail.outlook.com", ini);
  ASSERT_TRUE(outlook.provider);
  EXPECT_EQ(outlook.provider->name, "Microsoft");
  EXPECT_EQ(outlook.provider->scope,
            "https://outlook.office.com/SMTP.Send offline_access openid profile email");
  EXPECT_EQ(outlook.provider->clientId, "ms-id");
  // A second host maps to the same built-in endpoints.
  EXPECT_EQ(OAuthSettingsFor("smtp.office365.com", ini).provider->authorizationEndpoint,
            "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");

  const OAuthSettings own = OAuthSettingsFor("Mail.Example.org", ini);
  ASSERT_TRUE(own.provider);
  EXPECT_EQ(own.provider->clientId, "abc");
  EXPECT_EQ(own.provider->tokenEndpoint, "http://127.0.0.1:1/t");

  // "[::1]" finds section "OAUTH:::1", so brackets are dropped before the lookup. A token command
  // alone yields no provider.
  EXPECT_EQ(OAuthSettingsFor("[::1]", ini).tokenCommand, "echo t");
  EXPECT_FALSE(OAuthSettingsFor("[::1]", ini).provider);
  // An incomplete section gives neither a provider nor a command. A host only ending in a built-in
  // name does not match it, and neither does an empty one.
  EXPECT_FALSE(OAuthSettingsFor("half.example.org", ini).Any());
  EXPECT_FALSE(OAuthSettingsFor("smtp.example.net", ini).Any());
  EXPECT_FALSE(OAuthSettingsFor("smtp.gmail.com.evil.net", ini).Any());
  EXPECT_FALSE(OAuthSettingsFor("", ini).Any());
}

// The Sent copy and the sign-in know a typed server by the same rule; the
// settings section keeps its name as typed.
TEST(OAuthSettingsTest, TrailingDotAndBracketsNameTheSameProvider) {
  TempFolder folder;
  const std::string ini = folder.File("Quillet.ini");
  // The section keeps its trailing dot, so only the dotted host reaches it.
  folder.Write("Quillet.ini", "[OAUTH:smtp.office365.com.]\nClientId=dotted\n");
  // A trailing dot, surrounding brackets and an alias host all resolve to the same built-in
  // provider.
  for (const char* typed : {"smtp.gmail.com.", "[smtp.gmail.com]", "smtp.googlemail.com"}) {
    const OAuthSettings settings = OAuthSettingsFor(typed, ini);
    ASSERT_TRUE(settings.provider) << typed;
    EXPECT_EQ(settings.provider->name, "Google") << typed;
  }
  // Brackets are removed and case folded, but the trailing dot remains part of the section name.
  EXPECT_EQ(OAuthSectionName("[SMTP.office365.com.]"), "OAUTH:smtp.office365.com.");
  EXPECT_EQ(OAuthSettingsFor("smtp.office365.com.", ini).provider->clientId, "dotted");
  // A host that is neither built in nor in any section yields nothing.
  EXPECT_FALSE(OAuthSettingsFor("smtp.yandex.ru", ini).Any());
}

TEST(OAuthSettingsTest, AProviderWithoutClientIdSaysWhereToRegisterOne) {
  OAuthProvider google = TestProvider();
  google.name = "Google";
  google.builtIn = true;
  google.clientId.clear();
  try {
    // The message must name the section to add and the provider, and the advice must point to
    // README.
    RequireClientId(google, "smtp.gmail.com");
    FAIL();
  } catch (const EQlOAuthNoClient& missing) {
    EXPECT_NE(ErrorAdvice(missing).find("README"), std::string::npos);
    EXPECT_NE(missing.Message().find("[OAUTH:smtp.gmail.com]"), std::string::npos);
    EXPECT_NE(missing.Message().find("Google"), std::string::npos);
  }
  google.clientId = "id";
  EXPECT_NO_THROW(RequireClientId(google, "smtp.gmail.com"));
}

}  // namespace
}  // namespace quillet
