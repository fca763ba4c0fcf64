// The SIZE extension (RFC 1870): the limit read from EHLO, SIZE= on MAIL FROM
// with the exact size, and a letter too large refused before its envelope.

#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/TimeZone.h"
#include "smtp/MessageSize.h"
#include "smtp/SMTP.h"
#include "smtp/SizeExtension.h"
#include "support/ScriptedServer.h"
#include "support/SendHelpers.h"

namespace quillet {
namespace {

using testing::ScriptedServer;

TEST(SizeExtension, LimitReadFromTheEhloReply) {
  const std::vector<std::pair<StringList, std::optional<uint64_t>>> rows = {
      {{"mail.test", "8BITMIME"}, std::nullopt},
      {{"mail.test", "SIZE"}, 0},
      {{"mail.test", "SIZE 0"}, 0},
      {{"mail.test", "SIZE 35882577"}, 35882577},
      {{"mail.test", "size 1000"}, 1000},
      {{"mail.test", "SIZE  250 "}, 250},
      {{"mail.test", "SIZE unlimited"}, 0},
      {{"mail.test", "SIZE 99999999999999999999999"}, 0},
      {{"mail.test", "SIZEABLE"}, std::nullopt},
  };
  // The table shows that a missing keyword gives no limit, while a bare SIZE, SIZE 0, a non-number
  // or an overflowing number all give 0. The keyword is matched regardless of case, spaces around
  // the number are ignored, and "SIZEABLE" is not the keyword. lines[1] names the failing row.
  for (const auto& [lines, limit] : rows) EXPECT_EQ(OfferedSizeLimit(lines), limit) << lines[1];
}

TEST(SizeExtension, RefusalGivesBothSizesInMegabytes) {
  // A limit of 0 refuses nothing, and a size equal to the limit passes.
  EXPECT_NO_THROW(CheckSizeLimit(1000, 0));
  EXPECT_NO_THROW(CheckSizeLimit(1000, 1000));
  try {
    // 12*1024*1024 + 400*1024 bytes is 12.390625 MB of 1048576 bytes each, which rounds to "12.4
    // MB"; the limit gives "10.0 MB".
    CheckSizeLimit(12 * 1024 * 1024 + 400 * 1024, 10 * 1024 * 1024);
    FAIL() << "no refusal";
  } catch (const EQlMessageTooLarge& error) {
    EXPECT_NE(error.Message().find("12.4 MB"), std::string::npos) << error.Message();
    EXPECT_NE(error.Message().find("10.0 MB"), std::string::npos) << error.Message();
  }
}

class SizeOnTheWire : public ::testing::Test {
 protected:
  SizeOnTheWire() {
    smtp.SetHeloName("client.test");
    smtp.SetHost("127.0.0.1");
    smtp.SetReadTimeout(5000);
    message.From().SetAddress("a@example.com");
    message.Recipients().Add().SetAddress("b@example.com");
    message.SetAutoTransferEncoding(true);
    // The leading dot on ".first" makes the wire carry one stuffed dot, which the size must not
    // count.
    message.SetBody({".first", "second"});
    message.Attachments().push_back(
        {"a.bin", "application/octet-stream", std::make_shared<TQlStringSource>("0123456789")});
  }

  // The size the session will count: 7bit body, no X-Mailer.
  uint64_t ExpectedSize() {
    // Fixes the body's encoding before counting, so MessageSize measures the same text the session
    // will send.
    message.SetContentTransferEncoding("7bit");
    return MessageSize(message);
  }

  // Puts the given SIZE line in the middle of a three-line EHLO reply.
  static std::string Greeting(const std::string& size) {
    return "S: 220 mail.test ESMTP\nC: EHLO client.test\nS: 250-mail.test\nS: 250-" + size +
           "\nS: 250 HELP\n";
  }

  // A fixed clock keeps any header built from the time identical between ExpectedSize and the
  // send, so the counted size stays exact.
  ScopedFixedClock clock_{EncodeDateTime(2026, 12, 9, 16, 5, 7)};
  TQlSMTP smtp;
  TQlMessage message;
};

TEST_F(SizeOnTheWire, MailFromCarriesTheSizeOfTheDataSent) {
  const uint64_t size = ExpectedSize();
  ScriptedServer server(Greeting("SIZE 10485760") +
                        "C: RSET\nS: 250 OK\n"
                        "C: MAIL FROM:<a@example.com> SIZE=" +
                        std::to_string(size) +
                        "\nS: 250 OK\nC: RCPT TO:<b@example.com>\nS: 250 OK\n"
                        "C: DATA\nS: 354 go ahead\nDATA>\nS: 250 accepted\nC: QUIT\n");
  smtp.SetPort(server.Port());
  testing::OpenDeliverClose(smtp, message);
  ASSERT_EQ(server.Finish(), "");
  // The one doubled dot on the wire is not counted (RFC 1870 section 4).
  EXPECT_EQ(server.DataBytes().size() - 1, size);
}

// Nothing of the letter is sent: no RSET, no MAIL FROM; only QUIT.
TEST_F(SizeOnTheWire, LetterLargerThanTheLimitIsRefusedBeforeMailFrom) {
  const uint64_t size = ExpectedSize();
  // A limit of one byte less than the letter's size, so it is refused after EHLO and only QUIT
  // follows.
  ScriptedServer server(Greeting("SIZE " + std::to_string(size - 1)) + "C: QUIT\n");
  smtp.SetPort(server.Port());
  EXPECT_THROW(testing::OpenDeliverClose(smtp, message), EQlMessageTooLarge);
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace quillet
