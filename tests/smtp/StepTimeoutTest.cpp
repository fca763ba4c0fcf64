// The waits of a mail transaction (RFC 5321 section 4.5.3.2), shortened to
// milliseconds: each named step is awaited at least its own limit, however
// short ReadTimeout is; every other wait keeps ReadTimeout; a longer
// ReadTimeout is kept; Abort still ends a lengthened wait at once.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <future>

#include "net/IOHandlerSocket.h"
#include "platform/Errors.h"
#include "smtp/SMTP.h"
#include "support/ScriptedServer.h"
#include "support/SendHelpers.h"

namespace quillet {
namespace {

using testing::ScriptedServer;

constexpr int32_t kShortReadTimeout = 200;
constexpr int32_t kStepLimit = 1500;
constexpr const char* kServerPause = "SILENT 700\n";  // longer than ReadTimeout, shorter than the step
// Every step limit shorter than ReadTimeout: ReadTimeout rules unless a row lengthens one.
constexpr TQlStepTimeouts kNoStepLonger{1, 1, 1, 1, 1};

std::unique_ptr<TQlMessage> Letter() {
  auto message = std::make_unique<TQlMessage>();
  message->From().SetAddress("a@example.com");
  message->Recipients().Add().SetAddress("b@example.com");
  message->SetSubject("Hello");
  message->SetBody({"Hi there."});
  return message;
}

// "PAUSE" marks where the server keeps silent before its next reply.
const std::string kStepwise =
    "PAUSE\n"
    "S: 220 mail.test ESMTP\n"
    "C: EHLO client.test\nS: 250 mail.test\n"
    "C: RSET\nS: 250 Ok\n"
    "C: MAIL FROM:<a@example.com>\nPAUSE\nS: 250 Ok\n"
    "C: RCPT TO:<b@example.com>\nPAUSE\nS: 250 Ok\n"
    "C: DATA\nPAUSE\nS: 354 go\nDATA>\nS: 250 Ok\n"
    "C: QUIT\n";
const std::string kPipelined =
    "S: 220 mail.test ESMTP\n"
    "C: EHLO client.test\nS: 250-mail.test\nS: 250 PIPELINING\n"
    "C: RSET\nC: MAIL FROM:<a@example.com>\nC: RCPT TO:<b@example.com>\nC: DATA\n"
    "S: 250 Ok\nPAUSE\nS: 250 Ok\nPAUSE\nS: 250 Ok\nPAUSE\nS: 354 go\nDATA>\nS: 250 Ok\n"
    "C: QUIT\n";

// The script with a pause at the given PAUSE mark (counted from 0) and none
// at the others; with cut, the server stays silent there until the client's QUIT.
std::string WithPause(std::string script, int mark, bool cut) {
  int seen = 0;
  for (size_t at = script.find("PAUSE\n"); at != std::string::npos;
       at = script.find("PAUSE\n", at)) {
    if (seen++ != mark) {
      script.erase(at, 6);
      continue;
    }
    if (cut) return script.substr(0, at) + "SILENT 20000\nC: QUIT\n";
    script.replace(at, 6, kServerPause);
  }
  return script;
}

struct StepCase {
  const char* name;
  const std::string* script;
  int mark;
  int32_t TQlStepTimeouts::*limit;
};

class StepTimeout : public ::testing::TestWithParam<StepCase> {
 protected:
  void Aim(ScriptedServer& server, const TQlStepTimeouts& limits) {
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(server.Port());
    smtp.SetHeloName("client.test");
    smtp.SetReadTimeout(kShortReadTimeout);
    smtp.SetStepTimeouts(limits);
  }
  TQlStepTimeouts Lengthened() const {
    TQlStepTimeouts limits = kNoStepLonger;
    limits.*GetParam().limit = kStepLimit;
    return limits;
  }

  TQlSMTP smtp;
};

TEST_P(StepTimeout, AServerSlowerThanReadTimeoutIsAwaitedUpToTheStepsLimit) {
  ScriptedServer server(WithPause(*GetParam().script, GetParam().mark, false));
  Aim(server, Lengthened());
  auto message = Letter();
  EXPECT_NO_THROW(testing::OpenDeliverClose(smtp, *message));
  EXPECT_EQ(server.Finish(), "");
}

TEST_P(StepTimeout, SilenceBeyondTheStepsLimitIsATimeOut) {
  ScriptedServer server(WithPause(*GetParam().script, GetParam().mark, true),
                        std::chrono::seconds(25));
  Aim(server, Lengthened());
  auto message = Letter();
  EXPECT_THROW(testing::OpenDeliverClose(smtp, *message), EQlReadTimeout);
  EXPECT_EQ(server.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepTimeout,
    ::testing::Values(StepCase{"Greeting", &kStepwise, 0, &TQlStepTimeouts::greeting},
                      StepCase{"Mail", &kStepwise, 1, &TQlStepTimeouts::mailFrom},
                      StepCase{"Rcpt", &kStepwise, 2, &TQlStepTimeouts::rcptTo},
                      StepCase{"Data", &kStepwise, 3, &TQlStepTimeouts::data},
                      StepCase{"PipelinedMail", &kPipelined, 0, &TQlStepTimeouts::mailFrom},
                      StepCase{"PipelinedRcpt", &kPipelined, 1, &TQlStepTimeouts::rcptTo},
                      StepCase{"PipelinedData", &kPipelined, 2, &TQlStepTimeouts::data}),
    [](const auto& info) { return std::string(info.param.name); });

class StepWaits : public StepTimeout {};

TEST_F(StepWaits, EhloKeepsReadTimeout) {
  ScriptedServer server("S: 220 mail.test ESMTP\nC: EHLO client.test\nSILENT 20000\nC: QUIT\n",
                        std::chrono::seconds(25));
  Aim(server, TQlStepTimeouts{});
  EXPECT_THROW(smtp.OpenSession(), EQlReadTimeout);
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(StepWaits, ALongerReadTimeoutIsNotShortened) {
  ScriptedServer server(WithPause(kStepwise, 1, false));
  Aim(server, kNoStepLonger);
  smtp.SetReadTimeout(kStepLimit);
  auto message = Letter();
  EXPECT_NO_THROW(testing::OpenDeliverClose(smtp, *message));
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(StepWaits, AbortEndsAWaitWithoutLimitAtOnce) {
  ScriptedServer server(WithPause(kStepwise, 1, true), std::chrono::seconds(25));
  TQlStepTimeouts limits = kNoStepLonger;
  limits.mailFrom = 0;  // no limit
  Aim(server, limits);
  std::promise<void> mailSent;
  smtp.SetOnLineTrace([&](char direction, const std::string& line) {
    if (direction == 'C' && line.rfind("MAIL FROM:", 0) == 0) mailSent.set_value();
  });
  auto message = Letter();
  auto send = std::async(std::launch::async, [&] { testing::OpenDeliverClose(smtp, *message); });
  ASSERT_EQ(mailSent.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Still waiting well past ReadTimeout: the abort, not a time-out, ends it.
  ASSERT_EQ(send.wait_for(std::chrono::milliseconds(3 * kShortReadTimeout)),
            std::future_status::timeout);
  smtp.Abort();
  ASSERT_EQ(send.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_THROW(send.get(), EQlException);
  EXPECT_FALSE(smtp.IsOpen());
}

// A server that reads the message text slowly holds each send; the data-block
// limit, not ReadTimeout, is how long one send may wait.
class DataBlock : public StepTimeout {
 protected:
  static constexpr const char* kScript =
      "S: 220 mail.test ESMTP\n"
      "C: EHLO client.test\nS: 250 mail.test\n"
      "C: RSET\nS: 250 Ok\n"
      "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
      "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
      "C: DATA\nS: 354 go\n"
      "DEAF 1000\n"
      "DATA>\nS: 250 Ok\n"
      "C: QUIT\n";

  // Sends the letter with small buffers on the client's side as well, so the
  // deaf server stops its writes after a few kilobytes.
  void SendLongLetter(ScriptedServer& server, int32_t dataBlockLimit) {
    TQlStepTimeouts limits = kNoStepLonger;
    limits.dataBlock = dataBlockLimit;
    Aim(server, limits);
    auto message = Letter();
    message->SetBody(StringList(20000, std::string(70, 'x')));
    smtp.OpenSession();
    const auto* transport = dynamic_cast<const TQlIOHandlerSocket*>(smtp.IOHandler());
    ASSERT_NE(transport, nullptr);
    const int small = 4096;
    ::setsockopt(transport->SocketBinding()->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    try {
      smtp.Deliver(*message);
    } catch (...) {
      smtp.CloseSession();
      throw;
    }
    smtp.CloseSession();
  }
};

TEST_F(DataBlock, ASlowReaderIsAwaitedUpToTheDataBlockLimit) {
  ScriptedServer server(kScript, std::chrono::seconds(10));
  EXPECT_NO_THROW(SendLongLetter(server, 5000));
  EXPECT_EQ(server.Finish(), "");
}

// Shows the deaf pause really holds the client's sends longer than ReadTimeout.
TEST_F(DataBlock, WithoutTheDataBlockLimitTheSendTimesOut) {
  ScriptedServer server(kScript, std::chrono::seconds(10));
  EXPECT_THROW(SendLongLetter(server, 1), EQlSocketError);
}

}  // namespace
}  // namespace quillet
