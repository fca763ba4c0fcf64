// The token sources the front ends hand to the send road: a renewal is only
// ever a different token, a stored sign-in is refreshed through the token
// endpoint (played here by a function) and its cache, rotation and revocation
// are kept.

#include <gtest/gtest.h>

#include <vector>

#include "app/oauth/OAuthErrors.h"
#include "app/oauth/TokenSource.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::TempFolder;

// The counter file persists between runs of the command, so each call of the helper sees the next
// number.
TEST(CommandTokenSource, ARenewalIsADifferentTokenOrNone) {
  TempFolder folder;
  // Prints "t1" twice, then "t2".
  const std::string command =
      "n=$(cat '" + folder.File("n") + "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" +
      folder.File("n") + "'; if [ $n -le 2 ]; then echo t1; else echo t2; fi";
  // Renewed reruns the command and yields "" when it prints the token already handed out.
  CommandTokenSource source(command);
  EXPECT_EQ(source.Token(), "t1");
  EXPECT_EQ(source.Renewed(), "");  // the helper printed the refused token again
  EXPECT_EQ(source.Renewed(), "t2");
  EXPECT_EQ(source.Renewed(), "");
}

// The default endpoint is https so that the refresh is allowed to proceed; the plain-http test
// passes an http URL instead.
OAuthProvider TestProvider(std::string tokenEndpoint = "https://login.example.org/token") {
  return {"Example",
          "https://login.example.org/authorize",
          std::move(tokenEndpoint),
          "smtp",
          "client-1",
          "",
          false};
}

// The token endpoint as a list of answers, and the forms it was posted.
struct FakeEndpoint {
  // Answers are returned in posting order. Each posted form is recorded before its answer, so
  // tests can check what was sent.
  std::vector<HttpAnswer> answers;
  std::vector<std::string> forms;
  TokenEndpointPost Post() {
    return [this](const std::string&, const std::string& form) {
      forms.push_back(form);
      // A post beyond the scripted answers raises an unreachable failure, so an unexpected extra
      // request fails the test.
      if (forms.size() > answers.size()) throw EQlOAuthSignInFailed(OAuthFailure::unreachable, "no answer");
      return answers[forms.size() - 1];
    };
  }
};

TEST(RefreshTokenSource, CachedTokenFirstThenRefreshOnRenewalWithRotationKept) {
  FakeEndpoint endpoint{
      {{200, R"({"access_token":"at-2","expires_in":3600,"refresh_token":"rt-2"})"},
       {200, R"({"access_token":"at-3","expires_in":3600})"}},
      {}};
  auto cache = std::make_shared<AccessTokenCache>();
  // The cache is keyed by server and account together, so another account on the same server finds
  // nothing.
  const std::string key = AccessTokenCache::CacheKey("smtp.example.org", "anna@example.org");
  cache->Keep(key, {"at-1", "", 3600});
  std::vector<std::string> stored;
  RefreshTokenSource source(TestProvider(), "rt-1", endpoint.Post(), cache, key,
                            [&stored](const std::string& token) { stored.push_back(token); });
  // A fitting cached token is returned without any post to the endpoint.
  EXPECT_EQ(source.Token(), "at-1");
  EXPECT_TRUE(endpoint.forms.empty());
  EXPECT_EQ(source.Renewed(), "at-2");
  EXPECT_EQ(endpoint.forms.at(0), "grant_type=refresh_token&refresh_token=rt-1&client_id=client-1");
  // The rotated refresh token is handed to the store callback and the new access token replaces
  // the cached one.
  EXPECT_EQ(stored, std::vector<std::string>{"rt-2"});
  EXPECT_EQ(cache->Fitting(key), "at-2");
  // The rotated refresh token is the one used next.
  EXPECT_EQ(source.Renewed(), "at-3");
  EXPECT_EQ(endpoint.forms.at(1), "grant_type=refresh_token&refresh_token=rt-2&client_id=client-1");
  EXPECT_EQ(cache->Fitting(AccessTokenCache::CacheKey("smtp.example.org", "boris@example.org")),
            "");
}

TEST(RefreshTokenSource, ARevokedRefreshTokenIsForgottenAndAsksForASignIn) {
  FakeEndpoint endpoint{{{400, R"({"error":"invalid_grant","error_description":"revoked"})"}}, {}};
  std::vector<std::string> stored;
  // The source accepts no cache here, and the only scripted answer revokes the refresh token.
  RefreshTokenSource source(TestProvider(), "rt-1", endpoint.Post(), nullptr, "k",
                            [&stored](const std::string& token) { stored.push_back(token); });
  EXPECT_THROW(source.Token(), EQlOAuthSignInAgain);
  // The store callback receives an empty token, which forgets the revoked one.
  EXPECT_EQ(stored, std::vector<std::string>{""});
  // Nothing is offered to the endpoint again.
  EXPECT_EQ(source.Renewed(), "");
  EXPECT_EQ(endpoint.forms.size(), 1u);
}

TEST(RefreshTokenSource, SameAccessTokenAgainIsNoRenewalAndPlainHttpIsRefused) {
  FakeEndpoint same{{{200, R"({"access_token":"at-1"})"}, {200, R"({"access_token":"at-1"})"}}, {}};
  // No store callback is given, and both answers carry the same access token.
  RefreshTokenSource source(TestProvider(), "rt-1", same.Post(), nullptr, "k", nullptr);
  EXPECT_EQ(source.Token(), "at-1");
  // An answer repeating the current access token counts as no renewal.
  EXPECT_EQ(source.Renewed(), "");

  FakeEndpoint unused;
  RefreshTokenSource plain(TestProvider("http://login.example.org/token"), "rt-1", unused.Post(),
                           nullptr, "k", nullptr);
  // An http token endpoint is refused before any form is posted.
  EXPECT_THROW(plain.Token(), EQlOAuthSignInFailed);
  EXPECT_TRUE(unused.forms.empty());
}

TEST(RefreshTokenInSettings, OnlyForTheAccountItWasStoredFor) {
  TempFolder folder;
  const std::string ini = folder.File("Quillet.ini");
  // The server name is lowercased and its brackets dropped to form the section, and the refresh
  // token is stored with the account it belongs to.
  WriteRefreshTokenInSettings(ini, "[SMTP.Example.org]", "anna@example.org", "rt-1");
  EXPECT_NE(folder.Read("Quillet.ini").find("[OAUTH:smtp.example.org]"), std::string::npos);
  EXPECT_EQ(RefreshTokenInSettings(ini, "smtp.example.org", "anna@example.org"), "rt-1");
  // Reading it for another account yields "".
  EXPECT_EQ(RefreshTokenInSettings(ini, "smtp.example.org", "boris@example.org"), "");
  // Writing an empty token removes the stored one.
  WriteRefreshTokenInSettings(ini, "smtp.example.org", "anna@example.org", "");
  EXPECT_EQ(RefreshTokenInSettings(ini, "smtp.example.org", "anna@example.org"), "");
}

}  // namespace
}  // namespace quillet
