// The wait for the reply to the final dot (RFC 5321 section 4.5.3.2.6): longer
// than the read time limit, and a connection lost during it is reported as a
// letter the server may already have accepted. The limits are shortened here:
// read 300 ms, final reply 1500 ms.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/Errors.h"
#include "smtp/SMTP.h"
#include "support/ScriptedServer.h"

namespace quillet {
namespace {

using testing::ScriptedServer;
using namespace std::chrono_literals;

constexpr const char* kUpToTheDot =
    "S: 220 mail.test ESMTP\n"
    "C: EHLO client.test\n"
    "S: 250 mail.test\n"
    "C: RSET\nS: 250 Ok\n"
    "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
    "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
    "C: DATA\nS: 354 go\nDATA>\n";

constexpr int32_t kReadLimitMs = 300;
constexpr int32_t kFinalLimitMs = 1500;
constexpr const char* kMayHaveBeenAccepted =
    "The server may already have accepted the letter: check before sending it again.";

class FinalReply : public ::testing::Test {
 protected:
  void Open(ScriptedServer& server) {
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(server.Port());
    smtp.SetHeloName("client.test");
    smtp.SetReadTimeout(kReadLimitMs);
    smtp.SetFinalReplyTimeout(kFinalLimitMs);
    message.From().SetAddress("a@example.com");
    message.Recipients().Add().SetAddress("b@example.com");
    message.SetBody({"Hi."});
    smtp.OpenSession();
  }
  // Deliver's error, or "" when the letter was accepted; the session is closed either way.
  std::string DeliverAndClose() {
    std::string failure;
    try {
      smtp.Deliver(message);
    } catch (const EQlException& error) {
      failure = error.Message();
    }
    try {
      smtp.CloseSession();
    } catch (const EQlException&) {
      // QUIT cannot go out on a reset connection; the send road ignores that too.
    }
    return failure;
  }

  TQlSMTP smtp;
  TQlMessage message;
  std::promise<void> dotSent_;
};

TEST_F(FinalReply, AReplyAfterTheReadLimitButWithinTheFinalOneIsTheLettersAcceptance) {
  ScriptedServer server(std::string(kUpToTheDot) + "SILENT 900\nS: 250 2.0.0 queued\nC: QUIT\n");
  Open(server);
  EXPECT_EQ(DeliverAndClose(), "");
  EXPECT_EQ(smtp.ReadTimeout(), kReadLimitMs);
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(FinalReply, NoReplyWithinTheFinalLimitMayStillBeADeliveredLetter) {
  ScriptedServer server(std::string(kUpToTheDot) + "SILENT 5000\nC: QUIT\n");
  Open(server);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(smtp.Deliver(message), EQlDeliveryUncertain);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kFinalLimitMs));
  EXPECT_EQ(smtp.ReadTimeout(), kReadLimitMs);
  smtp.CloseSession();
  EXPECT_EQ(server.Finish(), "");
}

struct LostReplyCase {
  const char* name;
  const char* fault;
  const char* failure;  // how the failure's own text begins, before the warning
};

class LostReply : public FinalReply, public ::testing::WithParamInterface<LostReplyCase> {};

TEST_P(LostReply, TellsTheUserTheLetterMayHaveArrived) {
  ScriptedServer server(std::string(kUpToTheDot) + GetParam().fault);
  Open(server);
  const std::string text = DeliverAndClose();
  EXPECT_EQ(text.rfind(GetParam().failure, 0), 0u) << text;
  const std::string warning = std::string("\r\n") + kMayHaveBeenAccepted;
  ASSERT_GT(text.size(), warning.size());
  EXPECT_EQ(text.substr(text.size() - warning.size()), warning);
  EXPECT_EQ(server.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LostReply,
    ::testing::Values(LostReplyCase{"TimedOut", "SILENT 5000\nC: QUIT\n", "Read Timeout"},
                      LostReplyCase{"Closed", "CLOSE\n", "Connection Closed Gracefully."},
                      // Read as a reset or as the close it also is.
                      LostReplyCase{"Reset", "RESET\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FinalReply, ARefusalOfTheLetterIsNoDoubt) {
  ScriptedServer server(std::string(kUpToTheDot) + "S: 554 5.7.1 Spam\nC: QUIT\n");
  Open(server);
  EXPECT_THROW(smtp.Deliver(message), EQlProtocolReplyError);
  smtp.CloseSession();
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(FinalReply, AbortEndsTheLongWaitAtOnce) {
  ScriptedServer server(std::string(kUpToTheDot) + "SILENT 5000\n");
  smtp.SetOnLineTrace([this](char direction, const std::string& line) {
    if (direction == 'C' && line == ".") dotSent_.set_value();
  });
  Open(server);
  smtp.SetFinalReplyTimeout(0);  // no limit at all: only the abort ends it
  auto delivery = std::async(std::launch::async, [this] { smtp.Deliver(message); });
  ASSERT_EQ(dotSent_.get_future().wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_for(100ms);
  smtp.Abort();
  ASSERT_EQ(delivery.wait_for(2s), std::future_status::ready);
  EXPECT_THROW(delivery.get(), EQlDeliveryUncertain);
  smtp.CloseSession();
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace quillet
