/*
 * Runs SendLetter against a ScriptedServer that replays a fixed dialogue: S: lines it sends, C:
 * lines it expects, and DATA> where the message data is taken. Each test expects Finish to return
 * an empty string. The tests check the letter's headers and body, a fresh Message-ID per send, how
 * port text is read, and which failures stop a send before any connection. Subclasses of TQlSMTP
 * stand in for a QUIT that fails and for a peer on another machine.
 */
#include "app/SendRoad.h"

#include <regex>

#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/SystemLocale.h"
#include "smtp/SMTP.h"
#include "support/SendHelpers.h"
#include "support/ScriptedServer.h"

namespace quillet {
namespace {

using testing::ScriptedServer;

// Dialogue before the envelope: the client must send RSET after EHLO and only then AUTH LOGIN, so
// a change in that order breaks every test that uses it.
constexpr const char* kGreeting =
    "S: 220 mail.test ESMTP\n"
    "C: EHLO client.test\n"
    "S: 250-mail.test\n"
    "S: 250 AUTH LOGIN\n"
    "C: RSET\n"
    "S: 250 OK\n"
    "C: AUTH LOGIN\n"
    "S: 334 VXNlcm5hbWU6\n"
    "C: dXNlcg==\n"  // "user"
    "S: 334 UGFzc3dvcmQ6\n"
    "C: c2VjcmV0\n"  // "secret"
    "S: 235 2.7.0 Authentication successful\n";

// One sender and one recipient, then the data; a test that changes the sender writes its own
// script with the matching MAIL FROM.
constexpr const char* kEnvelopeAndData =
    "C: MAIL FROM:<vasya@example.ru>\n"
    "S: 250 OK\n"
    "C: RCPT TO:<b@example.com>\n"
    "S: 250 OK\n"
    "C: DATA\n"
    "S: 354 go ahead\n"
    "DATA>\n"
    "S: 250 accepted\n";

LetterForm Form(uint16_t port) { return testing::LoopbackLetterForm(port); }

// The header block of the data, up to the empty line.
std::string HeadersOf(const std::string& data) { return data.substr(0, data.find("\r\n\r\n") + 2); }
// HeadersOf adds 2 to keep the last header's CRLF; BodyOf adds 4 to skip that CRLF and the empty
// line, so the body starts at its first byte.
std::string BodyOf(const std::string& data) { return data.substr(data.find("\r\n\r\n") + 4); }

class SendRoad : public ::testing::Test {
 protected:
  // Must match the EHLO line scripted in kGreeting.
  SendRoad() { client_.SetHeloName("client.test"); }

  ScopedSystemLocale russian_{"ru_RU.UTF-8"};  // ANSI code page 1251
  TQlSMTP client_;
};

TEST_F(SendRoad, SendsOnePlainTextLetterAndEndsTheConversation) {
  ScriptedServer server(std::string(kGreeting) + kEnvelopeAndData + "C: QUIT\n");
  LetterForm form = Form(server.Port());
  // Three lines: bytes in code page 1251, one holding CRLF, and one starting with a dot.
  form.lines = {"\xCF\xF0\xE8\xE2\xE5\xF2", "two\r\nthree", ".dot"};
  SendLetter(client_, form);
  ASSERT_EQ(server.Finish(), "");

  const std::string headers = HeadersOf(server.DataBytes());
  // The charset parameter goes on a continuation line begun by a tab.
  EXPECT_NE(headers.find("Content-Type: text/plain;\r\n\tcharset=\"windows-1251\"\r\n"),
            std::string::npos)
      << headers;
  EXPECT_NE(headers.find("MIME-Version: 1.0\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Content-Transfer-Encoding: 8bit\r\n"), std::string::npos);
  // 32 lowercase hex digits, then the sender's domain.
  EXPECT_TRUE(std::regex_search(headers, std::regex("\r\nMessage-ID: <[0-9a-f]{32}@example\\.ru>\r\n")))
      << headers;
  // A line holding a line break goes out as two lines; leading dots doubled.
  EXPECT_EQ(BodyOf(server.DataBytes()), "\xCF\xF0\xE8\xE2\xE5\xF2\r\ntwo\r\nthree\r\n..dot\r\n");
  EXPECT_EQ(client_.ReadTimeout(), kSendReadTimeoutMs);
  EXPECT_FALSE(client_.IsOpen());
}

TEST_F(SendRoad, EachSendHasItsOwnMessageId) {
  const std::regex id("Message-ID: <[0-9a-f]{32}@example\\.ru>");
  std::string ids[2];
  // Two full sends, each with its own server; their ids must differ.
  for (auto& found : ids) {
    ScriptedServer server(std::string(kGreeting) + kEnvelopeAndData + "C: QUIT\n");
    SendLetter(client_, Form(server.Port()));
    ASSERT_EQ(server.Finish(), "");
    std::smatch match;
    const std::string data = server.DataBytes();
    ASSERT_TRUE(std::regex_search(data, match, id)) << data;
    found = match.str();
  }
  EXPECT_NE(ids[0], ids[1]);
}

TEST_F(SendRoad, ASenderWithoutDomainGivesLocalhostInTheMessageId) {
  ScriptedServer server(std::string(kGreeting) +
                        "C: MAIL FROM:<vasya>\nS: 250 OK\nC: RCPT TO:<b@example.com>\nS: 250 OK\n"
                        "C: DATA\nS: 354 go ahead\nDATA>\nS: 250 accepted\nC: QUIT\n");
  LetterForm form = Form(server.Port());
  form.sender = "vasya";
  SendLetter(client_, form);
  ASSERT_EQ(server.Finish(), "");
  // With no "@" in the sender, the domain of the id falls back to localhost.
  EXPECT_TRUE(std::regex_search(server.DataBytes(),
                                std::regex("\r\nMessage-ID: <[0-9a-f]{32}@localhost>\r\n")));
}

struct PortCase {
  const char* name;
  std::string format;  // "%d" or "%x" for the server's port, with the text around it
};

class GoodPortText : public SendRoad, public ::testing::WithParamInterface<PortCase> {};

TEST_P(GoodPortText, ReachesTheServer) {
  ScriptedServer server(std::string(kGreeting) + kEnvelopeAndData + "C: QUIT\n");
  LetterForm form = Form(server.Port());
  char text[32];
  // For example, port 2525 with "$%x" gives "$9dd" and with "0x%X" gives "0x9DD"; both must read
  // back as 2525.
  std::snprintf(text, sizeof text, GetParam().format.c_str(), server.Port());
  form.portText = text;
  SendLetter(client_, form);
  EXPECT_EQ(server.Finish(), "");
  // The client's port shows the text was read in the right base, not merely accepted.
  EXPECT_EQ(client_.Port(), server.Port());
}

INSTANTIATE_TEST_SUITE_P(Texts, GoodPortText,
                         ::testing::Values(PortCase{"Decimal", "%d"},
                                           PortCase{"LeadingBlanks", "  %d"},
                                           PortCase{"PlusSign", "+%d"},
                                           PortCase{"DollarHex", "$%x"},
                                           PortCase{"ZeroXHex", "0x%X"}),
                         [](const ::testing::TestParamInfo<PortCase>& info) {
                           return std::string(info.param.name);
                         });

struct BadPortCase {
  const char* name;
  std::string text;
};

class BadPortText : public SendRoad, public ::testing::WithParamInterface<BadPortCase> {};

TEST_P(BadPortText, FailsBeforeConnecting) {
  // Port 1 is never reached: the text is refused first, and the client stays closed.
  LetterForm form = Form(1);
  form.portText = GetParam().text;
  try {
    SendLetter(client_, form);
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), "'" + GetParam().text + "' is not a valid integer value");
  }
  EXPECT_FALSE(client_.IsOpen());
}

// A trailing blank is refused though a leading one is accepted; 2147483648 is one past the largest
// 32-bit signed int.
INSTANTIATE_TEST_SUITE_P(Texts, BadPortText,
                         ::testing::Values(BadPortCase{"Letters", "abc"},
                                           BadPortCase{"TrailingBlank", "25 "},
                                           BadPortCase{"Empty", ""},
                                           BadPortCase{"TooBig", "2147483648"}),
                         [](const ::testing::TestParamInfo<BadPortCase>& info) {
                           return std::string(info.param.name);
                         });

// A client whose QUIT always fails to go out, as when the server has already
// dropped the connection.
class QuitFailingClient : public TQlSMTP {
 public:
  void CloseSession() override {
    // The base close runs first, so the session has ended before the socket error is thrown.
    TQlSMTP::CloseSession();
    throw EQlSocketError(10054, "Socket Error # 10054\r\nConnection reset by peer.");
  }
};

TEST_F(SendRoad, AFailedQuitAfterAnAcceptedLetterIsNoError) {
  ScriptedServer server(std::string(kGreeting) + kEnvelopeAndData + "C: QUIT\n");
  QuitFailingClient client;
  client.SetHeloName("client.test");
  // The server accepted the letter with 250, so the failed QUIT after it must not reach the
  // caller.
  EXPECT_NO_THROW(SendLetter(client, Form(server.Port())));
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(SendRoad, ARefusedRecipientIsReportedEvenWhenQuitFails) {
  ScriptedServer server(std::string(kGreeting) +
                        "C: MAIL FROM:<vasya@example.ru>\nS: 250 OK\n"
                        "C: RCPT TO:<b@example.com>\nS: 550 5.1.1 No such user here\n"
                        "C: QUIT\n");
  QuitFailingClient client;
  client.SetHeloName("client.test");
  try {
    SendLetter(client, Form(server.Port()));
    FAIL() << "no error";
  } catch (const EQlProtocolReplyError& error) {
    // The 550 at RCPT is what surfaces, not the socket error from the failed QUIT that follows;
    // its message is the reply text after the code, CRLF included.
    EXPECT_EQ(error.ErrorReplyCode(), 550);
    EXPECT_EQ(error.Message(), "5.1.1 No such user here\r\n");
  }
  EXPECT_EQ(server.Finish(), "");
  // The connection is closed even though QUIT failed.
  EXPECT_FALSE(client.IsOpen());
}

TEST_F(SendRoad, AnAddressThatCannotBeParsedFailsBeforeConnecting) {
  LetterForm form = Form(1);
  form.sender = "<a@b> c@d";  // an "@" after the address has closed
  // The parse error comes before any connection is opened.
  EXPECT_THROW(SendLetter(client_, form), EQlEmailParseError);
  EXPECT_FALSE(client_.IsOpen());
}

TEST_F(SendRoad, APortOutsideTheTcpRangeFailsBeforeConnecting) {
  // Zero, negative and above-65535 ports are refused; "$10019" is hex for 65561, which the message
  // gives in decimal through StrToInt.
  for (const char* port : {"0", "70000", "65536", "-25", "$10019"}) {
    LetterForm form = Form(1);
    form.portText = port;
    try {
      SendLetter(client_, form);
      FAIL() << port << " was accepted";
    } catch (const EQlInvalidPort& error) {
      EXPECT_EQ(error.Message(),
                "Port " + std::to_string(StrToInt(port)) + " is not a TCP port: use 1 to 65535.");
    }
    EXPECT_EQ(client_.IOHandler(), nullptr) << port;  // no connection was even prepared
  }
}

// A client that takes its peer for another machine, as a server across the network would be.
class RemoteSMTP : public TQlSMTP {
 protected:
  bool PeerIsThisMachine() const override { return false; }
};

// The first script cuts kGreeting before AUTH: with allowPlainPassword left false the client sends
// QUIT instead of its password and throws EQlPlainPasswordRefused. The second, with the form
// allowing it, completes the send.
TEST_F(SendRoad, TheFormDecidesWhetherThePasswordMayGoInClearText) {
  RemoteSMTP remote;
  remote.SetHeloName("client.test");
  {
    ScriptedServer server(std::string(kGreeting).substr(0, std::string(kGreeting).find("C: AUTH")) +
                          "C: QUIT\n");
    EXPECT_THROW(SendLetter(remote, Form(server.Port())), EQlPlainPasswordRefused);
    EXPECT_EQ(server.Finish(), "");
  }
  ScriptedServer server(std::string(kGreeting) + kEnvelopeAndData + "C: QUIT\n");
  LetterForm form = Form(server.Port());
  form.allowPlainPassword = true;
  SendLetter(remote, form);
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace quillet
