// Letters sent with an OAuth 2.0 token to a real server (aiosmtpd offering
// OAUTHBEARER and XOAUTH2): each mechanism delivers, and a refused token is
// renewed once and the letter delivered exactly once.

#include <gtest/gtest.h>

#include <string>

#include "app/letter/SendRoad.h"
#include "platform/Errors.h"
#include "smtp/OAuthSasl.h"
#include "smtp/SMTP.h"
#include "support/AiosmtpdServer.h"
#include "support/SendHelpers.h"

namespace quillet {
namespace {

using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;

AiosmtpdOptions OAuthServer(StringList excluded = {}) {
  AiosmtpdOptions options;
  options.oauth = true;
  options.oauthTokens = {"good-token"};
  options.excludedMechanisms = std::move(excluded);
  return options;
}

LetterForm OAuthForm(uint16_t port, const std::string& token) {
  LetterForm form = testing::LoopbackLetterForm(port);
  form.login = "vasya@example.ru";
  form.password = "not-the-password";
  form.oauthToken = token;
  return form;
}

TEST(OAuthSend, EachMechanismDelivers) {
  struct Case {
    StringList excluded;
    const char* mechanism;
  };
  for (const Case& c : {Case{{}, "OAUTHBEARER"}, Case{{"OAUTHBEARER"}, "XOAUTH2"}}) {
    SCOPED_TRACE(c.mechanism);
    AiosmtpdServer server(OAuthServer(c.excluded));
    TQlSMTP client;
    SendLetter(client, OAuthForm(server.Port(), "good-token"));
    const auto letters = server.Letters(1);
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0].mechanism, c.mechanism);
    EXPECT_EQ(letters[0].login, "vasya@example.ru");
  }
}

TEST(OAuthSend, RefusedTokenIsRenewedOnceAndTheLetterGoesOnce) {
  AiosmtpdServer server(OAuthServer());
  TQlSMTP client;
  LetterForm form = OAuthForm(server.Port(), "expired-token");
  int renewals = 0;
  form.renewOAuthToken = [&renewals] {
    ++renewals;
    return std::string("good-token");
  };
  SendLetter(client, std::move(form));
  EXPECT_EQ(renewals, 1);
  EXPECT_EQ(server.Letters(1).size(), 1u);
  EXPECT_EQ(server.Letters(2, std::chrono::milliseconds(300)).size(), 1u);
}

TEST(OAuthSend, RefusalWithoutRenewalOrRefusedTwiceReachesTheCaller) {
  AiosmtpdServer server(OAuthServer({"OAUTHBEARER"}));
  TQlSMTP client;
  try {
    SendLetter(client, OAuthForm(server.Port(), "expired-token"));
    FAIL() << "a refused token must raise";
  } catch (const EQlOAuthRefused& error) {
    EXPECT_EQ(error.ErrorReplyCode(), 535);
    EXPECT_NE(error.Message().find("status: invalid_token"), std::string::npos) << error.Message();
  }
  LetterForm form = OAuthForm(server.Port(), "expired-token");
  int renewals = 0;
  form.renewOAuthToken = [&renewals] {
    ++renewals;
    return std::string("also-expired");
  };
  EXPECT_THROW(SendLetter(client, std::move(form)), EQlOAuthRefused);
  EXPECT_EQ(renewals, 1);
  EXPECT_EQ(server.Letters(1, std::chrono::milliseconds(300)).size(), 0u);
}

}  // namespace
}  // namespace quillet
