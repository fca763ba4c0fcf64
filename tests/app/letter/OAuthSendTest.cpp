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
#include "support/ScriptedServer.h"
#include "support/SendHelpers.h"

namespace quillet {
namespace {

using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;
using testing::ScriptedServer;

// Options for a server that speaks OAuth and takes only "good-token" as a valid token. The
// excluded mechanisms are withheld from its offer, so a test can push the client onto a different
// SASL mechanism.
AiosmtpdOptions OAuthServer(StringList excluded = {}) {
  AiosmtpdOptions options;
  options.oauth = true;
  options.oauthTokens = {"good-token"};
  options.excludedMechanisms = std::move(excluded);
  return options;
}

// The password is set as well, so a letter that arrives under OAUTHBEARER or XOAUTH2 shows that
// the token, not the password, was offered while both were present.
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
  // In the first case nothing is withheld and the client is expected to choose OAUTHBEARER. In the
  // second, OAUTHBEARER is withheld and the client must take XOAUTH2. The server records the
  // mechanism and the login it saw for each letter.
  for (const Case& c : {Case{{}, "OAUTHBEARER"}, Case{{"OAUTHBEARER"}, "XOAUTH2"}}) {
    SCOPED_TRACE(c.mechanism);
    AiosmtpdServer server(OAuthServer(c.excluded));
    TQlSMTP client;
    SendLetter(client, OAuthForm(server.Port(), "good-token"));
    // Letters(1) waits for one letter. The size assertion guards the index used below.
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
  // The callback counts its calls and returns the token the server accepts. A count of one means
  // the first refusal led to exactly one renewal and one new login.
  form.renewOAuthToken = [&renewals] {
    ++renewals;
    return std::string("good-token");
  };
  SendLetter(client, std::move(form));
  EXPECT_EQ(renewals, 1);
  EXPECT_EQ(server.Letters(1).size(), 1u);
  // Waiting 300 ms for a second letter still finds only one, so the retried login did not send the
  // letter twice.
  EXPECT_EQ(server.Letters(2, std::chrono::milliseconds(300)).size(), 1u);
}

// Withholding OAUTHBEARER makes both halves use XOAUTH2. In the first half there is no renewal
// callback, so the refusal is raised at once. In the second half the renewed token is refused too.
// After one renewal the refusal reaches the caller, and no letter arrives.
TEST(OAuthSend, RefusalWithoutRenewalOrRefusedTwiceReachesTheCaller) {
  AiosmtpdServer server(OAuthServer({"OAUTHBEARER"}));
  TQlSMTP client;
  try {
    SendLetter(client, OAuthForm(server.Port(), "expired-token"));
    FAIL() << "a refused token must raise";
  } catch (const EQlOAuthRefused& error) {
    EXPECT_EQ(error.ErrorReplyCode(), 535);
    // The server's error status appears in the message, so the caller sees why the token was
    // refused.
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

// A login refused with status 401 (RFC 7628 section 3.2.2), as a provider
// refuses an expired token, and the client's QUIT after it.
constexpr const char* kRefusedLogin =
    "S: 220 mail.test ESMTP\n"
    "C^ EHLO\n"
    "S: 250-mail.test\n"
    "S: 250 AUTH OAUTHBEARER\n"
    "C: RSET\n"
    "S: 250 OK\n"
    "C^ AUTH OAUTHBEARER \n"
    "S: 334 eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIn0=\n"  // {"status":"401",...}
    "C: AQ==\n"
    "S: 535 5.7.8 Authentication credentials invalid\n"
    "C: QUIT\n"
    "S: 221 bye\n";
// What a server that holds repeated failures answers the next login.
constexpr const char* kHeldLogin =
    "ACCEPT\n"
    "S: 220 mail.test ESMTP\n"
    "C^ EHLO\n"
    "S: 250-mail.test\n"
    "S: 250 AUTH OAUTHBEARER\n"
    "C: RSET\n"
    "S: 250 OK\n"
    "C^ AUTH OAUTHBEARER \n"
    "S: 454 4.7.0 Temporary authentication failure\n"
    "C: QUIT\n"
    "S: 221 bye\n";

// Each failed login counts against the account: the same token is never
// offered twice, and the first refusal stays the news.
TEST(OAuthSend, OnlyADifferentTokenLogsInAgainAndTheFirstRefusalIsReported) {
  struct Case {
    const char* renewed;
    bool secondLogin;
  };
  // The renewal returns the same token, an empty one or a different one. Only a different token
  // earns a second login; the other two give up after the first refusal.
  for (const Case& c : {Case{"expired-token", false}, Case{"", false}, Case{"other-token", true}}) {
    SCOPED_TRACE(c.renewed);
    // The script is the refused login, followed by a second connection that answers 454. Whether
    // or not that second login happens, the error expected is the first 535.
    ScriptedServer server(std::string(kRefusedLogin) + kHeldLogin, std::chrono::milliseconds(500));
    TQlSMTP client;
    LetterForm form = OAuthForm(server.Port(), "expired-token");
    int renewals = 0;
    form.renewOAuthToken = [&renewals, &c] {
      ++renewals;
      return std::string(c.renewed);
    };
    try {
      SendLetter(client, std::move(form));
      ADD_FAILURE() << "a refused token must raise";
    } catch (const EQlOAuthRefused& error) {
      EXPECT_EQ(error.ErrorReplyCode(), 535);
      // The status comes from the first login's challenge; the 454 of a second login does not
      // replace it.
      EXPECT_NE(error.Message().find("status: 401"), std::string::npos) << error.Message();
    }
    EXPECT_EQ(renewals, 1);
    // Finish returns "" only when the whole script ran. When no second login is made, it instead
    // reports that no second client connected.
    const std::string script = server.Finish();
    if (c.secondLogin) {
      EXPECT_EQ(script, "");
      ASSERT_EQ(server.ReceivedLines().size(), 9u);
      EXPECT_NE(server.ReceivedLines()[7], server.ReceivedLines()[2]);  // the new token
    } else {
      EXPECT_NE(script.find("no second client connected"), std::string::npos) << script;
    }
  }
}

}  // namespace
}  // namespace quillet
