// A refusal names the command it answered, one at a time or pipelined, so a
// refused login can be told from a refused sender or recipient even where the
// codes are the same.

#include <gtest/gtest.h>

#include <memory>

#include "platform/Errors.h"
#include "smtp/SMTP.h"
#include "support/ScriptedServer.h"
#include "support/SendHelpers.h"

namespace quillet {
namespace {

using testing::ScriptedServer;

const std::string kGreeting = "S: 220 mail.test ESMTP\nC: EHLO client.test\n";
const std::string kUpToLogin =
    kGreeting + "S: 250-mail.test\nS: 250 AUTH LOGIN PLAIN\nC: RSET\nS: 250 Ok\n";
const std::string kLogin =
    "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: dXNlcg==\nS: 334 UGFzc3dvcmQ6\nC: c2VjcmV0\n";
const std::string kUpToMail = kUpToLogin + kLogin + "S: 235 Ok\n";
// The whole group is sent before any reply; the RSET's reply is given.
const std::string kUpToPipelinedReplies =
    kGreeting + "S: 250-mail.test\nS: 250-PIPELINING\nS: 250 AUTH LOGIN\n" + kLogin +
    "S: 235 Ok\n"
    "C: RSET\nC: MAIL FROM:<a@example.com>\n"
    "C: RCPT TO:<b@example.com>\nC: RCPT TO:<c@example.com>\n"
    "C: DATA\nS: 250 Ok\n";

std::unique_ptr<TQlMessage> Letter() {
  auto message = std::make_unique<TQlMessage>();
  message->From().SetAddress("a@example.com");
  message->Recipients().Add().SetAddress("b@example.com");
  message->Recipients().Add().SetAddress("c@example.com");
  message->SetBody({"Hi."});
  return message;
}

void Prepare(TQlSMTP& smtp, uint16_t port) {
  smtp.SetHost("127.0.0.1");
  smtp.SetPort(port);
  smtp.SetHeloName("client.test");
  smtp.SetReadTimeout(5000);
  smtp.SetAuthenticationType(TAuthenticationType::atLogin);
  smtp.SetUsername("user");
  smtp.SetPassword("secret");
}

// The command named by the refusal the conversation ends in.
std::string RefusedCommandOf(TQlSMTP& smtp, ScriptedServer& server) {
  Prepare(smtp, server.Port());
  auto message = Letter();
  try {
    testing::OpenDeliverClose(smtp, *message);
  } catch (const EQlProtocolReplyError& refusal) {
    return refusal.RefusedCommand();
  }
  return "<no refusal>";
}

struct CommandCase {
  const char* name;
  std::string script;
  std::string command;
};

class RefusedCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(RefusedCommand, IsNamedByTheRefusal) {
  ScriptedServer server(GetParam().script);
  TQlSMTP smtp;
  EXPECT_EQ(RefusedCommandOf(smtp, server), GetParam().command);
  EXPECT_EQ(server.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RefusedCommand,
    ::testing::Values(
        CommandCase{"Greeting", "S: 554 No service\nC: QUIT\n", ""},
        // The password line is secret and still answers AUTH.
        CommandCase{"Password", kUpToLogin + kLogin + "S: 535 5.7.8 Bad\nC: QUIT\n", "AUTH"},
        CommandCase{"Sender", kUpToMail + "C: MAIL FROM:<a@example.com>\nS: 550 No\nC: QUIT\n",
                    "MAIL"},
        CommandCase{"SecondRecipient",
                    kUpToMail + "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
                                "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
                                "C: RCPT TO:<c@example.com>\nS: 550 No\nC: QUIT\n",
                    "RCPT"},
        CommandCase{"PipelinedSender",
                    kUpToPipelinedReplies + "S: 550 No\nS: 503 a\nS: 503 b\nS: 503 c\nC: QUIT\n",
                    "MAIL"},
        CommandCase{"PipelinedSecondRecipient",
                    kUpToPipelinedReplies +
                        "S: 250 Ok\nS: 250 Ok\nS: 550 No\nS: 554 none\nC: QUIT\n",
                    "RCPT"},
        CommandCase{"FinalDot",
                    kUpToMail + "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
                                "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
                                "C: RCPT TO:<c@example.com>\nS: 250 Ok\n"
                                "C: DATA\nS: 354 go\nDATA>\nS: 554 Spam\nC: QUIT\n",
                    "."}),
    [](const auto& info) { return std::string(info.param.name); });

// The last command of one conversation is not what the next greeting answers.
TEST(RefusedCommandOfTheNextConnection, IsTheGreetingAgain) {
  ScriptedServer server(kUpToMail + "C: MAIL FROM:<a@example.com>\nS: 550 No\nC: QUIT\nEOF\n"
                                    "ACCEPT\nS: 554 No service\nC: QUIT\n");
  TQlSMTP smtp;
  EXPECT_EQ(RefusedCommandOf(smtp, server), "MAIL");
  EXPECT_EQ(RefusedCommandOf(smtp, server), "");
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace quillet
