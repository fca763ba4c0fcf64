// The OAuth 2.0 login against a scripted peer: OAUTHBEARER (RFC 7628) before
// XOAUTH2, each with its initial response (RFC 4954 section 4), the refusal
// challenge answered as each mechanism requires, no LOGIN or PLAIN with a
// token, and the token never in the trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coders/Encoder.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/SystemLocale.h"
#include "smtp/OAuthSasl.h"
#include "smtp/SMTP.h"
#include "support/ScriptedServer.h"
#include "support/SendHelpers.h"

namespace quillet {
namespace {

using testing::ScriptedServer;

constexpr const char* kToken = "ya29.a0-Token_value";
constexpr const char* kGreetingAndEhlo =
    "S: 220 mail.test ESMTP\n"
    "C: EHLO client.test\n"
    "S: 250-mail.test\n";
constexpr const char* kRset = "C: RSET\nS: 250 Ok\n";
constexpr const char* kEnvelopeAndData =
    "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
    "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
    "C: DATA\nS: 354 go\nDATA>\nS: 250 Ok\n";
// {"status":"invalid_token","scope":"https://mail.google.com/","schemes":"bearer"}
constexpr const char* kRefusalChallenge =
    "eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIiwic2NvcGUiOiJodHRwczovL21haWwuZ29vZ2xlLmNvbS8iLCJzY2hl"
    "bWVzIjoiYmVhcmVyIn0=";

std::string Base64(const std::string& text) { return EncodeText<TQlEncoderMIME>(text); }

// The whole client message, before Base64, of each mechanism.
std::string BearerMessage(uint16_t port) {
  return "n,a=user@example.com,\x01host=127.0.0.1\x01port=" + std::to_string(port) +
         "\x01" "auth=Bearer " + kToken + "\x01\x01";
}
const std::string kXOAuth2Line =
    "AUTH XOAUTH2 " +
    Base64(std::string("user=user@example.com\x01" "auth=Bearer ") + kToken + "\x01\x01");

// The AUTH line of OAUTHBEARER names the server's port, known only once it
// listens: the script takes any such line and the test checks it afterwards.
constexpr const char* kBearerAuth = "C^ AUTH OAUTHBEARER \n";

bool SentWhole(ScriptedServer& server, const std::string& line) {
  const StringList& lines = server.ReceivedLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A client that takes every peer for another machine.
class RemoteSMTP : public TQlSMTP {
 protected:
  bool PeerIsThisMachine() const override { return false; }
};

class OAuthLogin : public ::testing::Test {
 protected:
  void Prepare(TQlSMTP& smtp, uint16_t port) {
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(port);
    smtp.SetHeloName("client.test");
    smtp.SetReadTimeout(5000);
    smtp.SetAuthenticationType(TAuthenticationType::atOAuth);
    smtp.SetUsername("user@example.com");
    smtp.SetPassword("never-sent");
    smtp.SetOAuthToken(kToken);
    smtp.SetOnLineTrace([this](char direction, const std::string& line) {
      if (direction == 'C') sent_.push_back(line);
    });
  }

  void Send(TQlSMTP& smtp) {
    TQlMessage message;
    message.From().SetAddress("a@example.com");
    message.Recipients().Add().SetAddress("b@example.com");
    message.SetBody({"Hi."});
    testing::OpenDeliverClose(smtp, message);
  }

  // Nothing secret in the trace: neither the token, nor its Base64 message.
  void ExpectTokenHidden() const {
    for (const std::string& line : sent_) {
      EXPECT_EQ(line.find(kToken), std::string::npos) << line;
      if (line.rfind("AUTH ", 0) == 0) {
        EXPECT_EQ(line.substr(line.size() - 4), " ***") << line;
      }
      EXPECT_EQ(line.find("never-sent"), std::string::npos) << line;
    }
  }

  std::vector<std::string> sent_;
};

TEST_F(OAuthLogin, OAuthBearerIsPreferredAndXOAuth2TakenWhenAlone) {
  struct Case {
    const char* offer;
    bool bearer;
  };
  for (const Case& c : {Case{"S: 250 AUTH LOGIN PLAIN XOAUTH2 OAUTHBEARER\n", true},
                        Case{"S: 250 AUTH=LOGIN PLAIN xoauth2\n", false}}) {
    SCOPED_TRACE(c.offer);
    sent_.clear();
    const std::string auth = c.bearer ? kBearerAuth : "C: " + kXOAuth2Line + "\n";
    ScriptedServer server(std::string(kGreetingAndEhlo) + c.offer + kRset + auth +
                          "S: 235 2.7.0 Accepted\n" + kEnvelopeAndData + "C: QUIT\n");
    TQlSMTP smtp;
    Prepare(smtp, server.Port());
    Send(smtp);
    ASSERT_EQ(server.Finish(), "");
    if (c.bearer) {
      EXPECT_TRUE(SentWhole(server, "AUTH OAUTHBEARER " + Base64(BearerMessage(server.Port()))));
    }
    ASSERT_GE(sent_.size(), 3u);
    EXPECT_EQ(sent_[2], c.bearer ? "AUTH OAUTHBEARER ***" : "AUTH XOAUTH2 ***");
    ExpectTokenHidden();
  }
}

// RFC 7628 section 3.2.3: OAUTHBEARER ends the failed exchange with 0x01
// ("AQ==" in Base64); XOAUTH2 with an empty line. Only the final 535 ends the
// login, and nothing of the envelope follows.
TEST_F(OAuthLogin, RefusalChallengeIsAnsweredAndNamed) {
  struct Case {
    const char* offer;
    const char* decline;
    bool bearer;
  };
  for (const Case& c : {Case{"S: 250 AUTH OAUTHBEARER XOAUTH2\n", "C: AQ==\n", true},
                        Case{"S: 250 AUTH XOAUTH2 PLAIN\n", "C:\n", false}}) {
    SCOPED_TRACE(c.offer);
    sent_.clear();
    const std::string auth = c.bearer ? kBearerAuth : "C: " + kXOAuth2Line + "\n";
    ScriptedServer server(std::string(kGreetingAndEhlo) + c.offer + kRset + auth + "S: 334 " +
                          kRefusalChallenge + "\n" + c.decline +
                          "S: 535 5.7.8 Username and Password not accepted\n"
                          "C: QUIT\n");
    TQlSMTP smtp;
    Prepare(smtp, server.Port());
    try {
      Send(smtp);
      FAIL() << "a refused token must raise";
    } catch (const EQlOAuthRefused& error) {
      EXPECT_EQ(error.ErrorReplyCode(), 535);
      EXPECT_EQ(error.Message(),
                "The server refused the OAuth 2.0 access token (status: invalid_token; scope: "
                "https://mail.google.com/; schemes: bearer).\r\n"
                "5.7.8 Username and Password not accepted\r\n");
    }
    EXPECT_EQ(server.Finish(), "");
    EXPECT_FALSE(smtp.AuthDone());
    ExpectTokenHidden();
  }
}

TEST_F(OAuthLogin, RefusalsWithoutChallengeAndOtherReplies) {
  struct Case {
    const char* reply;
    int code;
    bool oauthRefusal;  // else the plain reply error
  };
  for (const Case& c : {Case{"S: 535 5.7.3 Authentication unsuccessful\n", 535, true},
                        Case{"S: 454 4.7.0 Temporary authentication failure\n", 454, false}}) {
    SCOPED_TRACE(c.reply);
    ScriptedServer server(std::string(kGreetingAndEhlo) + "S: 250 AUTH XOAUTH2\n" + kRset +
                          "C: " + kXOAuth2Line + "\n" + c.reply + "C: QUIT\n");
    TQlSMTP smtp;
    Prepare(smtp, server.Port());
    try {
      Send(smtp);
      FAIL() << "a refused token must raise";
    } catch (const EQlProtocolReplyError& error) {
      EXPECT_EQ(error.ErrorReplyCode(), c.code);
      EXPECT_EQ(dynamic_cast<const EQlOAuthRefused*>(&error) != nullptr, c.oauthRefusal);
      if (c.oauthRefusal) {
        EXPECT_EQ(error.Message(),
                  "The server refused the OAuth 2.0 access token.\r\n"
                  "5.7.3 Authentication unsuccessful\r\n");
      }
    }
    EXPECT_EQ(server.Finish(), "");
  }
}

// With a token nothing else is tried: no LOGIN, no PLAIN, no letter without a login.
TEST_F(OAuthLogin, NoOAuthOfferedRaisesBeforeAnyAuth) {
  for (const char* offer : {"S: 250 AUTH LOGIN PLAIN\n", "S: 250 8BITMIME\n"}) {
    SCOPED_TRACE(offer);
    sent_.clear();
    ScriptedServer server(std::string(kGreetingAndEhlo) + offer + kRset + "C: QUIT\n");
    TQlSMTP smtp;
    Prepare(smtp, server.Port());
    EXPECT_THROW(Send(smtp), EQlOAuthNotOffered);
    EXPECT_EQ(server.Finish(), "");
    for (const std::string& line : sent_) EXPECT_EQ(line.find("AUTH"), std::string::npos) << line;
  }
}

TEST_F(OAuthLogin, NoTokenInClearTextToAnotherMachine) {
  ScriptedServer server(std::string(kGreetingAndEhlo) + "S: 250 AUTH XOAUTH2 OAUTHBEARER\n" +
                        kRset + "C: QUIT\n");
  RemoteSMTP smtp;
  Prepare(smtp, server.Port());
  EXPECT_THROW(Send(smtp), EQlPlainPasswordRefused);
  EXPECT_EQ(server.Finish(), "");
  for (const std::string& line : sent_) EXPECT_EQ(line.find("AUTH"), std::string::npos) << line;
}

TEST(OAuthSasl, AccountNameIsEscapedInTheBearerHeader) {
  EXPECT_EQ(OAuthBearerMessage("a,b=c@x", "h", 587, "t"),
            "n,a=a=2Cb=3Dc@x,\x01host=h\x01port=587\x01" "auth=Bearer t\x01\x01");
  EXPECT_EQ(OAuthBearerMessage("", "h", 25, "t"),
            "n,,\x01host=h\x01port=25\x01" "auth=Bearer t\x01\x01");
}

TEST(OAuthSasl, RefusalChallengesAsServersWriteThem) {
  struct Case {
    const char* json;  // before Base64; nullptr: the challenge is not Base64
    const char* status;
    const char* scope;
    const char* schemes;
  };
  for (const Case& c : {
           // Google's form: the status a number in a string, schemes capitalised.
           Case{R"({"status":"400","schemes":"Bearer","scope":"https://mail.google.com/"})", "400",
                "https://mail.google.com/", "Bearer"},
           Case{" { \"status\" : \"invalid_token\", \"openid-configuration\": \"https:\\/\\/x\","
                " \"extra\": {\"a\": [1, \"}\"]}, \"expires\": 3600 } ",
                "invalid_token", "", ""},
           Case{R"({"status":"inv\u0061lid\nline","scope":"\u00e9"})", "invalid\nline",
                "\xC3\xA9", ""},
           // Cut short: what came before the break is still the server's word.
           Case{R"({"status":"invalid_token")", "invalid_token", "", ""},
           Case{R"({"scope":"s","status":"a\qb"})", "", "s", ""},  // no such escape
           Case{"not json", "", "", ""},
           Case{nullptr, "", "", ""},
       }) {
    SCOPED_TRACE(c.json == nullptr ? "<not Base64>" : c.json);
    const OAuthRefusal refusal =
        ReadOAuthRefusal(c.json == nullptr ? "%%%not-base64" : Base64(c.json));
    EXPECT_EQ(refusal.status, c.status);
    EXPECT_EQ(refusal.scope, c.scope);
    EXPECT_EQ(refusal.schemes, c.schemes);
  }
  // What the server wrote stays on one line of the error text.
  EXPECT_EQ(OAuthRefusalText({"a\nb", "", ""}, {"5.7.8 no"}),
            "The server refused the OAuth 2.0 access token (status: a\\x0Ab).\r\n5.7.8 no\r\n");
}

// A long value is cut on a character's boundary, and what would turn the
// text around or steer a terminal is shown escaped: the message stays UTF-8,
// and so is read as UTF-8 under any locale, a reply in the ANSI code page included.
TEST_F(OAuthLogin, RefusalValuesAreShownSafely) {
  const ScopedSystemLocale russian("ru_RU.UTF-8");
  std::string yas;
  for (int i = 0; i < 20; ++i) yas += "\\u044f";  // я, two bytes each
  // U+202E, "evil", U+0085, then 184 x: byte 200 falls inside the fourth я.
  const std::string json = R"({"status":"\u202eevil\u0085)" + std::string(184, 'x') + yas + "\"}";
  ScriptedServer server(std::string(kGreetingAndEhlo) + "S: 250 AUTH XOAUTH2\n" + kRset + "C: " +
                        kXOAuth2Line + "\nS: 334 " + Base64(json) +
                        "\nC:\nS: 535 5.7.8 \xCE\xF8\xE8\xE1\xEA\xE0\nC: QUIT\n");
  TQlSMTP smtp;
  Prepare(smtp, server.Port());
  try {
    Send(smtp);
    FAIL() << "a refused token must raise";
  } catch (const EQlOAuthRefused& error) {
    EXPECT_EQ(error.Message(), "The server refused the OAuth 2.0 access token (status: "
                               "\\u202Eevil\\u0085" +
                                   std::string(184, 'x') +
                                   ").\r\n5.7.8 \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0\r\n");
    EXPECT_TRUE(IsValidUtf8(error.Message()));
  }
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace quillet
