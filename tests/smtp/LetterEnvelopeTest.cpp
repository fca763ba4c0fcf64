// What the session adds for the letter's form: BODY=8BITMIME and SMTPUTF8 on
// MAIL FROM, the body's transfer form, and the end of a data phase that failed.

#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "smtp/SMTP.h"
#include "support/MailDecoding.h"
#include "support/ScriptedServer.h"
#include "support/SendHelpers.h"

namespace quillet {
namespace {

using testing::ScriptedServer;

// Each extension line has the form "S: 250-NAME\n" and goes between the first and last lines of
// the EHLO reply. The session then sends RSET before the envelope.
std::string Greeting(const std::string& extensions) {
  return "S: 220 mail.test ESMTP\n"
         "C: EHLO client.test\n"
         "S: 250-mail.test\n" +
         extensions +
         "S: 250 HELP\n"
         "C: RSET\n"
         "S: 250 OK\n";
}

// mailFrom is everything after "MAIL FROM:", brackets and parameters included. The recipient is
// wrapped in brackets here.
std::string Envelope(const std::string& mailFrom, const std::string& rcpt = "b@example.com") {
  return "C: MAIL FROM:" + mailFrom + "\nS: 250 OK\nC: RCPT TO:<" + rcpt +
         ">\nS: 250 OK\nC: DATA\nS: 354 go ahead\n";
}

// Automatic transfer encoding lets the session choose each body's form. The port comes from each
// test's server, in Send.
class LetterEnvelope : public ::testing::Test {
 protected:
  LetterEnvelope() {
    smtp.SetHeloName("client.test");
    smtp.SetHost("127.0.0.1");
    smtp.SetReadTimeout(5000);
    message.From().SetAddress("a@example.com");
    message.Recipients().Add().SetAddress("b@example.com");
    message.SetAutoTransferEncoding(true);
  }

  void Send(ScriptedServer& server) {
    smtp.SetPort(server.Port());
    testing::OpenDeliverClose(smtp, message);
  }

  TQlSMTP smtp;
  TQlMessage message;
};

std::string HeaderValue(const std::string& data, const std::string& name) {
  const size_t start = data.find("\r\n" + name + ": ");
  if (start == std::string::npos) return "<none>";
  const size_t value = start + name.size() + 4;
  return data.substr(value, data.find("\r\n", value) - value);
}

// The body starts after the first empty line.
std::string BodyOf(const std::string& data) { return data.substr(data.find("\r\n\r\n") + 4); }

struct TransferRow {
  const char* name;
  std::string extensions;
  StringList body;
  std::string mailFrom;
  std::string transfer;
};

class BodyTransferOnTheWire : public LetterEnvelope,
                              public ::testing::WithParamInterface<TransferRow> {};

// Each wire line must be at most 998 bytes. Every form other than 8bit must be pure 7-bit. After
// undoing dot stuffing and decoding, the text must equal the body, ignoring trailing line ends.
TEST_P(BodyTransferOnTheWire, FollowsTheBodyAndTheServer) {
  const TransferRow& row = GetParam();
  message.SetBody(row.body);
  ScriptedServer server(Greeting(row.extensions) + Envelope(row.mailFrom) +
                        "DATA>\nS: 250 accepted\nC: QUIT\n");
  Send(server);
  ASSERT_EQ(server.Finish(), "");
  const std::string& data = server.DataBytes();
  EXPECT_EQ(HeaderValue(data, "Content-Transfer-Encoding"), row.transfer);
  StringList wireLines = SplitLines(BodyOf(data));
  for (const auto& line : wireLines) {
    EXPECT_LE(line.size(), 998u);
    if (row.transfer != "8bit") {
      for (const char c : line) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << line;
    }
  }
  // Dots were doubled on the wire: undo that, then the transfer form.
  for (auto& line : wireLines) {
    if (line.starts_with("..")) line.erase(0, 1);
  }
  const std::string text = row.transfer == "quoted-printable"
                               ? testing::DecodeQuotedPrintable(wireLines)
                               : TrimRight(JoinLines(wireLines));
  EXPECT_EQ(text, TrimRight(JoinLines(row.body)));
}

// Seven-byte words are repeated up to 5005 bytes, and "end" brings the line to 5008. That is
// longer than 998, so even an 8BITMIME server gets quoted-printable.
const std::string kLongParagraph = [] {
  std::string text;
  while (text.size() < 5000) text += "\xD0\xB5\xD1\x89\xD1\x91 ";  // "ещё "
  return text + "end";
}();

// ASCII goes as 7bit with no BODY parameter. UTF-8 goes as 8bit with BODY=8BITMIME when the server
// offers it, and otherwise as quoted-printable.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyTransferOnTheWire,
    ::testing::Values(
        TransferRow{"AsciiIs7bitWithoutParameter", "S: 250-8BITMIME\n", {"Hi", ".dot"},
                    "<a@example.com>", "7bit"},
        TransferRow{"EightBitTo8BitMimeServer", "S: 250-8BITMIME\n", {"\xD0\x9F\xD1\x80", ".x"},
                    "<a@example.com> BODY=8BITMIME", "8bit"},
        TransferRow{"EightBitToA7BitServer", "", {"\xD0\x9F\xD1\x80", ".x"}, "<a@example.com>",
                    "quoted-printable"},
        TransferRow{"LongParagraph", "S: 250-8BITMIME\n", {kLongParagraph, "."}, "<a@example.com>",
                    "quoted-printable"}),
    [](const auto& info) { return std::string(info.param.name); });

// When the server offers SMTPUTF8, MAIL FROM carries that parameter and RCPT sends the UTF-8
// address unchanged.
TEST_F(LetterEnvelope, AUtf8AddressGoesWithSmtpUtf8) {
  message.Recipients()[0].SetAddress("\xD0\xBF\xD1\x91\xD1\x82\xD1\x80@example.com");  // пётр@
  ScriptedServer server(Greeting("S: 250-8BITMIME\nS: 250-SMTPUTF8\n") +
                        Envelope("<a@example.com> SMTPUTF8",
                                 "\xD0\xBF\xD1\x91\xD1\x82\xD1\x80@example.com") +
                        "DATA>\nS: 250 accepted\nC: QUIT\n");
  Send(server);
  EXPECT_EQ(server.Finish(), "");
}

// The script expects QUIT directly after EHLO, so no RSET, MAIL or data may be sent. The error
// must name SMTPUTF8.
TEST_F(LetterEnvelope, AUtf8AddressToAServerWithoutSmtpUtf8StopsBeforeAnythingIsSent) {
  message.From().SetAddress("\xD0\xB2\xD0\xB0\xD1\x81\xD1\x8F@example.com");  // вася@
  ScriptedServer server(
      "S: 220 mail.test ESMTP\nC: EHLO client.test\nS: 250-mail.test\nS: 250 8BITMIME\n"
      "C: QUIT\n");
  try {
    Send(server);
    FAIL() << "no error";
  } catch (const EQlMessageException& error) {
    EXPECT_NE(error.Message().find("SMTPUTF8"), std::string::npos) << error.Message();
  }
  EXPECT_EQ(server.Finish(), "");
}

// The attachment throws only once its data is read, which happens after DATA is accepted. The
// script then expects the connection to end. DATA must be the last line received (no QUIT), and
// the session must be closed.
TEST_F(LetterEnvelope, AFailureWhileWritingTheMessageDropsTheConnectionWithoutAWord) {
  class Unreadable : public TQlPartSource {
   public:
    uint64_t Size() const override { return 10; }
    void ReadBlocks(const BlockSink&) override { throw EFOpenError("unreadable"); }
  };
  message.Attachments().push_back({"a.bin", "application/octet-stream",
                                   std::make_shared<Unreadable>()});
  ScriptedServer server(Greeting("") + Envelope("<a@example.com>") + "EOF\n");
  EXPECT_THROW(Send(server), EFOpenError);
  EXPECT_EQ(server.Finish(), "");
  EXPECT_FALSE(smtp.IsOpen());
  EXPECT_EQ(server.ReceivedLines().back(), "DATA");
}

// The header block is built before the envelope: a refused header sends nothing of the letter.
TEST_F(LetterEnvelope, AHeaderRefusedWhileBuiltSendsNothingOfTheLetter) {
  // A subject holding a line break is refused while the headers are built. The script allows only
  // QUIT after EHLO.
  message.SetSubject("two\nlines");
  ScriptedServer server(
      "S: 220 mail.test ESMTP\nC: EHLO client.test\nS: 250 mail.test\nC: QUIT\n");
  EXPECT_THROW(Send(server), EQlMessageException);
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace quillet
