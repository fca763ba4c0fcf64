// Which login the conversation runs, against a scripted peer on the loopback
// interface: AUTH LOGIN first, AUTH PLAIN with its initial response (RFC 4954
// section 4, RFC 4616) when only PLAIN is offered, none without a login name,
// and no password in clear text to another machine (RFC 3207 section 6).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "smtp/SMTP.h"
#include "support/ScriptedServer.h"
#include "support/SendHelpers.h"

namespace quillet {
namespace {

using testing::ScriptedServer;

constexpr const char* kGreetingAndEhlo =
    "S: 220 mail.test ESMTP\n"
    "C: EHLO client.test\n"
    "S: 250-mail.test\n";
constexpr const char* kRset = "C: RSET\nS: 250 Ok\n";
constexpr const char* kLogin =
    "C: AUTH LOGIN\n"
    "S: 334 VXNlcm5hbWU6\n"
    "C: dXNlcg==\n"
    "S: 334 UGFzc3dvcmQ6\n"
    "C: c2VjcmV0\n"
    "S: 235 2.7.0 Authentication successful\n";
// "\0user\0secret" in Base64.
constexpr const char* kPlain = "C: AUTH PLAIN AHVzZXIAc2VjcmV0\nS: 235 2.7.0 Authentication successful\n";
constexpr const char* kEnvelopeAndData =
    "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
    "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
    "C: DATA\nS: 354 go\nDATA>\nS: 250 Ok\n";

// A client that takes every peer for another machine, as a server across the
// network would be.
class RemoteSMTP : public TQlSMTP {
 protected:
  bool PeerIsThisMachine() const override { return false; }
};

class SessionLogin : public ::testing::Test {
 protected:
  void Prepare(TQlSMTP& smtp, uint16_t port, const std::string& user = "user") {
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(port);
    smtp.SetHeloName("client.test");
    smtp.SetReadTimeout(5000);
    smtp.SetAuthenticationType(TAuthenticationType::atLogin);
    smtp.SetUsername(user);
    smtp.SetPassword("secret");
    smtp.SetOnLineTrace([this](char direction, const std::string& line) {
      if (direction == 'C') sent_.push_back(line);
    });
  }

  // Open, deliver and close, as the send command does; Deliver's error goes on.
  void Send(TQlSMTP& smtp) {
    TQlMessage message;
    message.From().SetAddress("a@example.com");
    message.Recipients().Add().SetAddress("b@example.com");
    message.SetBody({"Hi."});
    testing::OpenDeliverClose(smtp, message);
  }

  std::vector<std::string> sent_;  // the client's lines as traced
};

struct LoginCase {
  const char* name;
  const char* offer;  // the last line of the EHLO reply
  const char* user;
  const char* login;  // the exchange expected between RSET and MAIL FROM
};

class LoginChoice : public SessionLogin, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginChoice, FollowsTheOfferAndTheLoginName) {
  const LoginCase& c = GetParam();
  ScriptedServer server(std::string(kGreetingAndEhlo) + c.offer + kRset + c.login +
                        kEnvelopeAndData + "C: QUIT\n");
  TQlSMTP smtp;
  Prepare(smtp, server.Port(), c.user);
  Send(smtp);
  EXPECT_EQ(server.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, LoginChoice,
    ::testing::Values(
        LoginCase{"LoginAndPlainOfferedLoginChosen", "S: 250 AUTH PLAIN LOGIN\n", "user", kLogin},
        LoginCase{"PlainOnly", "S: 250 AUTH PLAIN\n", "user", kPlain},
        LoginCase{"PlainAmongOthers", "S: 250 AUTH=CRAM-MD5 plain\n", "user", kPlain},
        LoginCase{"NeitherOffered", "S: 250 AUTH CRAM-MD5 XOAUTH2\n", "user", ""},
        LoginCase{"NoAuthLine", "S: 250 8BITMIME\n", "user", ""},
        LoginCase{"NoLoginNameNoLogin", "S: 250 AUTH LOGIN PLAIN\n", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionLogin, PlainTraceHidesTheCredentials) {
  ScriptedServer server(std::string(kGreetingAndEhlo) + "S: 250 AUTH PLAIN\n" + kRset + kPlain +
                        kEnvelopeAndData + "C: QUIT\n");
  TQlSMTP smtp;
  Prepare(smtp, server.Port());
  Send(smtp);
  EXPECT_EQ(server.Finish(), "");
  ASSERT_GE(sent_.size(), 3u);
  EXPECT_EQ(sent_[2], "AUTH PLAIN ***");
}

TEST_F(SessionLogin, PlainRefusalIsTheServersError) {
  ScriptedServer server(std::string(kGreetingAndEhlo) + "S: 250 AUTH PLAIN\n" + kRset +
                        "C: AUTH PLAIN AHVzZXIAc2VjcmV0\n"
                        "S: 535 5.7.8 Error: authentication failed\n"
                        "C: QUIT\n");
  TQlSMTP smtp;
  Prepare(smtp, server.Port());
  try {
    Send(smtp);
    FAIL() << "a refused login must raise";
  } catch (const EQlProtocolReplyError& error) {
    EXPECT_EQ(error.ErrorReplyCode(), 535);
  }
  EXPECT_FALSE(smtp.AuthDone());
  EXPECT_EQ(server.Finish(), "");
}

// ---- the password and an unencrypted connection ----

TEST_F(SessionLogin, NoPasswordInClearTextToAnotherMachine) {
  for (const char* offer : {"S: 250 AUTH LOGIN\n", "S: 250 AUTH PLAIN\n"}) {
    SCOPED_TRACE(offer);
    sent_.clear();
    ScriptedServer server(std::string(kGreetingAndEhlo) + offer + kRset + "C: QUIT\n");
    RemoteSMTP smtp;
    Prepare(smtp, server.Port());
    try {
      Send(smtp);
      FAIL() << "the password went out in clear text";
    } catch (const EQlPlainPasswordRefused& error) {
      EXPECT_NE(error.Message().find("offered no encryption"), std::string::npos);
      EXPECT_NE(error.Message().find("password was not sent"), std::string::npos);
    }
    EXPECT_EQ(server.Finish(), "");
    for (const std::string& line : sent_) EXPECT_EQ(line.find("AUTH"), std::string::npos) << line;
  }
}

TEST_F(SessionLogin, ClearTextPasswordWhenAllowedForTheServer) {
  ScriptedServer server(std::string(kGreetingAndEhlo) + "S: 250 AUTH LOGIN\n" + kRset + kLogin +
                        kEnvelopeAndData + "C: QUIT\n");
  RemoteSMTP smtp;
  Prepare(smtp, server.Port());
  smtp.SetAllowPlainPassword(true);
  Send(smtp);
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(SessionLogin, WithoutALoginNameAnotherMachineNeedsNoEncryption) {
  ScriptedServer server(std::string(kGreetingAndEhlo) + "S: 250 AUTH LOGIN\n" + kRset +
                        kEnvelopeAndData + "C: QUIT\n");
  RemoteSMTP smtp;
  Prepare(smtp, server.Port(), "");
  Send(smtp);
  EXPECT_EQ(server.Finish(), "");
}

// The loopback peer itself: every other login test runs against 127.0.0.1 in
// clear text; the peer check is real here, not replaced.
TEST_F(SessionLogin, ThisMachineGetsThePasswordWithoutEncryption) {
  ScriptedServer server(std::string(kGreetingAndEhlo) + "S: 250 AUTH LOGIN\n" + kRset + kLogin +
                        kEnvelopeAndData + "C: QUIT\n");
  TQlSMTP smtp;
  Prepare(smtp, server.Port());
  Send(smtp);
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace quillet
