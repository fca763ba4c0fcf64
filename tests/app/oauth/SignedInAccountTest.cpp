// The account a sign-in ended in, read from the ID token, against the login box.

#include "app/oauth/SignedInAccount.h"

#include <gtest/gtest.h>

#include "app/ErrorAdvice.h"
#include "app/oauth/OAuthErrors.h"
#include "app/oauth/OAuthPkce.h"

namespace quillet {
namespace {

// An unsigned token with these claims, as a token endpoint hands it out.
std::string IdToken(const std::string& claims) {
  return Base64UrlNoPadding(R"({"alg":"RS256","typ":"JWT"})") + "." + Base64UrlNoPadding(claims) +
         ".c2lnbmF0dXJl";
}

TEST(SignedInAccountTest, TheIdTokenNamesTheAccount) {
  const struct {
    std::string token;
    std::vector<std::string> accounts;
  } cases[] = {
      {IdToken(R"({"sub":"1","email":"anna@example.org","email_verified":true})"),
       {"anna@example.org"}},
      // Microsoft's: the sign-in name, and an address only where the account has one.
      {IdToken(R"({"preferred_username":"Anna@Contoso.com","email":"a@contoso.com"})"),
       {"a@contoso.com", "Anna@Contoso.com"}},
      // An address the provider has not verified names nobody.
      {IdToken(R"({"email":"anna@example.org","email_verified":false})"), {}},
      // "?>" and "?~" give "_" and "-" in the URL-safe alphabet.
      {IdToken(R"({"email":"a?>?~@x.org"})"), {"a?>?~@x.org"}},
      {"no-dots", {}},
      {"a.%%%.c", {}},
      {IdToken("not json"), {}},
      {"", {}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.token);
    EXPECT_EQ(IdTokenAccounts(item.token), item.accounts);
  }
}

TEST(SignedInAccountTest, OnlyTheLoginBoxsAccountIsTaken) {
  TokenAnswer answer;
  answer.idToken = IdToken(R"({"email":"Anna@Example.org"})");
  EXPECT_NO_THROW(RequireSignedInAccount(answer, " anna@example.ORG "));

  answer.idToken = IdToken(R"({"email":"mallory@example.org\u202e"})");
  try {
    RequireSignedInAccount(answer, "anna@example.org");
    ADD_FAILURE() << "another account must raise";
  } catch (const EQlOAuthWrongAccount& error) {
    EXPECT_EQ(error.Message(),
              "The browser signed in to the account mallory@example.org\\u202E, and the login "
              "is anna@example.org");
    EXPECT_NE(ErrorAdvice(error).find("не в ту учётную запись"), std::string::npos);
  }

  answer.idToken.clear();
  try {
    RequireSignedInAccount(answer, "anna@example.org");
    ADD_FAILURE() << "no account named must raise";
  } catch (const EQlOAuthWrongAccount&) {
    ADD_FAILURE() << "no account is no other account";
  } catch (const EQlOAuthSignInFailed& error) {
    EXPECT_NE(ErrorAdvice(error).find("openid email"), std::string::npos) << ErrorAdvice(error);
  }
}

}  // namespace
}  // namespace quillet
