// Letters delivered to a real SMTP server (aiosmtpd) on the loopback interface.

#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "smtp/SMTP.h"
#include "support/SendHelpers.h"
#include "support/AiosmtpdServer.h"
#include "support/ScriptedServer.h"

namespace quillet {
namespace {

using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;
using testing::ReceivedLetter;

// Each test gets its own fixture, so each gets a fresh server, client and letter. The constructor
// takes server options so that a derived fixture can change how the server behaves. SetUp then
// points the client at whatever port that server reports.
class RealServer : public ::testing::Test {
 protected:
  // The server is declared before smtp and message, so it is built first, and SetUp can ask it for
  // its port.
  explicit RealServer(AiosmtpdOptions options = {}) : server(std::move(options)) {}
  void SetUp() override {
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(server.Port());
    smtp.SetReadTimeout(10000);
    smtp.SetAuthenticationType(TAuthenticationType::atLogin);
    smtp.SetUsername("quillet");
    smtp.SetPassword("s3cret");
    message.From().SetAddress("a@example.com");
    message.Recipients().Add().SetAddress("b@example.com");
    message.Recipients().Add().SetAddress("c@example.com");
    message.SetSubject("Dots");
    // The lines "." and ".leading" have to survive dot-stuffing on the way out and un-stuffing at
    // the server. The embedded bare LF has to arrive as a line break of its own;
    // ExpectTheFixtureLetter checks both.
    message.SetBody({".", ".leading", "plain", "bare\nLF"});
  }
  void Send() {
    testing::OpenDeliverClose(smtp, message);
  }

  AiosmtpdServer server;
  TQlSMTP smtp;
  TQlMessage message;
};

// The body is what follows the first blank line. For data "Subject: Dots\r\n\r\n.\r\n", headerEnd
// points at the CRLFCRLF, and adding 4 skips those four bytes, leaving ".\r\n".
void ExpectTheFixtureLetter(const ReceivedLetter& letter) {
  EXPECT_EQ(letter.login, "quillet");
  EXPECT_EQ(letter.mailFrom, "a@example.com");
  EXPECT_EQ(letter.recipients, (StringList{"b@example.com", "c@example.com"}));
  EXPECT_EQ(letter.Header("Subject"), "Dots");
  const size_t headerEnd = letter.data.find("\r\n\r\n");
  // Without a blank line there is no body to compare, so the check stops here instead of slicing
  // at npos + 4.
  ASSERT_NE(headerEnd, std::string::npos);
  EXPECT_EQ(letter.data.substr(headerEnd + 4), ".\r\n.leading\r\nplain\r\nbare\r\nLF\r\n");
}

TEST_F(RealServer, LetterArrivesWhole) {
  Send();
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  ExpectTheFixtureLetter(letters[0]);
}

TEST_F(RealServer, WrongPasswordIsRefused) {
  // Only the password differs from the fixture, so the server's 535 can only come from the
  // authentication step.
  smtp.SetPassword("wrong");
  try {
    Send();
    FAIL() << "wrong password accepted";
  } catch (const EQlProtocolReplyError& error) {
    EXPECT_EQ(error.ErrorReplyCode(), 535);
  }
  // The refusal must not leave the connection open behind the exception.
  EXPECT_FALSE(smtp.IsOpen());
}

// Over IPv6, to a server that offers only AUTH PLAIN: the literal with and
// without brackets, two letters.
TEST(RealServerIPv6, LettersArriveWithAPlainLogin) {
  if (!testing::IPv6LoopbackAvailable()) GTEST_SKIP() << "no ::1 on this machine";
  testing::AiosmtpdOptions options;
  options.host = "::1";
  // The server then offers only PLAIN while the client still asks for atLogin. The login check
  // below shows the client still authenticates when LOGIN is not offered.
  options.excludedMechanisms = {"LOGIN"};
  AiosmtpdServer server(options);
  for (const char* host : {"::1", "[::1]"}) {
    TQlSMTP smtp;
    smtp.SetHost(host);
    smtp.SetPort(server.Port());
    smtp.SetReadTimeout(10000);
    smtp.SetAuthenticationType(TAuthenticationType::atLogin);
    smtp.SetUsername("quillet");
    smtp.SetPassword("s3cret");
    TQlMessage message;
    message.From().SetAddress("a@example.com");
    message.Recipients().Add().SetAddress("b@example.com");
    // The subject carries the host literal, so the letters can be told apart; the last check
    // relies on them arriving in sending order.
    message.SetSubject(host);
    message.SetBody({"over IPv6"});
    testing::OpenDeliverClose(smtp, message);
  }
  const auto letters = server.Letters(2);
  ASSERT_EQ(letters.size(), 2u);
  for (const auto& letter : letters) EXPECT_EQ(letter.login, "quillet");
  EXPECT_EQ(letters[1].Header("Subject"), "[::1]");
}

// This turns on PIPELINING and has the server refuse one address at RCPT.
AiosmtpdOptions PipeliningRefusing(const std::string& address) {
  AiosmtpdOptions options;
  options.pipelining = true;
  options.refusedRecipients = {address};
  return options;
}

class PipeliningServer : public RealServer {
 protected:
  // The refused address is not among the fixture letter's recipients, so plain Send calls still
  // succeed.
  PipeliningServer() : RealServer(PipeliningRefusing("nobody@example.com")) {}
};

TEST_F(PipeliningServer, LetterArrivesWhole) {
  Send();
  // The flag is read after Send has closed the session, so it stays set once the session ends.
  EXPECT_TRUE(smtp.PipeliningOffered());
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  ExpectTheFixtureLetter(letters[0]);
}

// The server takes DATA for the recipients it accepted; the letter must still
// reach none of them.
TEST_F(PipeliningServer, RefusedRecipientKeepsTheLetterFromEveryone) {
  TQlMessage refused;
  refused.From().SetAddress("a@example.com");
  refused.Recipients().Add().SetAddress("b@example.com");
  refused.Recipients().Add().SetAddress("nobody@example.com");
  refused.SetSubject("Must not arrive");
  refused.SetBody({"secret plans"});
  try {
    testing::OpenDeliverClose(smtp, refused);
    FAIL() << "the refused recipient was not reported";
  } catch (const EQlProtocolReplyError& error) {
    EXPECT_EQ(error.ErrorReplyCode(), 550);
    EXPECT_EQ(error.Message(), "Recipient <nobody@example.com> refused: 550 5.1.1 No such user here\r\n");
  }
  EXPECT_FALSE(smtp.IsOpen());
  // A letter sent after it arrives alone.
  Send();
  EXPECT_EQ(server.Letters(1).size(), 1u);
  // Two letters are asked for within 500 ms, but only the fixture letter is there, so the refused
  // letter was never stored.
  const auto letters = server.Letters(2, std::chrono::milliseconds(500));
  ASSERT_EQ(letters.size(), 1u);
  ExpectTheFixtureLetter(letters[0]);
}

}  // namespace
}  // namespace quillet
