// The SMTP conversation against a scripted peer on the loopback interface.
// Expected client lines follow RFC 5321 (e.g. section 4.1.2: no blank after
// "MAIL FROM:"), and the AUTH LOGIN values are the Base64 of "user" and
// "secret".

#include "smtp/SMTP.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "platform/Errors.h"
#include "support/SendHelpers.h"
#include "support/ScriptedServer.h"

namespace quillet {
namespace {

using testing::ScriptedServer;

// The client names itself with the HELO name that Connect sets, so the script expects exactly
// "EHLO client.test".
constexpr const char* kGreetingAndEhlo =
    "S: 220 mail.test ESMTP\n"
    "C: EHLO client.test\n";
// The "250-" lines continue the reply and the "250 " line ends it. AUTH here offers LOGIN, so the
// client goes on to log in.
constexpr const char* kEhloWithLogin =
    "S: 250-mail.test\n"
    "S: 250-8BITMIME\n"
    "S: 250 AUTH LOGIN PLAIN\n";
// With no AUTH line the client skips authentication and goes straight from RSET to MAIL, even
// though Connect asks for atLogin.
constexpr const char* kEhloWithoutAuth =
    "S: 250-mail.test\n"
    "S: 250 8BITMIME\n";
// The client lines are the encoded username and password answering the two 334 prompts. The final
// 235 ends the login.
constexpr const char* kLogin =
    "C: AUTH LOGIN\n"
    "S: 334 VXNlcm5hbWU6\n"
    "C: dXNlcg==\n"
    "S: 334 UGFzc3dvcmQ6\n"
    "C: c2VjcmV0\n"
    "S: 235 2.7.0 Authentication successful\n";

// The lone "." body line has to be dot-stuffed to ".." on the wire, and the body checks below
// expect exactly that.
std::unique_ptr<TQlMessage> Letter(const StringList& to = {"b@example.com"}) {
  auto message = std::make_unique<TQlMessage>();
  message->From().SetAddress("a@example.com");
  for (const auto& address : to) message->Recipients().Add().SetAddress(address);
  message->SetSubject("Hello");
  message->SetBody({"Hi there.", ".", "Bye."});
  return message;
}

// The body part of the data: what follows the empty line after the headers.
std::string BodyOf(const std::string& data) {
  // Adding 4 skips the CRLFCRLF itself. A missing header end yields a marker string, so the
  // comparison fails with a readable value instead of an exception.
  const size_t end = data.find("\r\n\r\n");
  return end == std::string::npos ? std::string("<no header end>") : data.substr(end + 4);
}

class Session : public ::testing::Test {
 protected:
  // Only settings are applied here; opening is left to the caller or to Send, so a test can change
  // settings in between.
  void Connect(ScriptedServer& server) {
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(server.Port());
    smtp.SetHeloName("client.test");
    smtp.SetReadTimeout(5000);
    smtp.SetAuthenticationType(TAuthenticationType::atLogin);
    smtp.SetUsername("user");
    smtp.SetPassword("secret");
  }
  // As the send command does it: open, deliver, and close whatever happened.
  void Send(ScriptedServer& server, TQlMessage& message) {
    Connect(server);
    testing::OpenDeliverClose(smtp, message);
  }

  TQlSMTP smtp;
};

// In this script the client sends RSET after EHLO and before AUTH. "DATA>" marks where the server
// takes in the data block that DataBytes returns.
TEST_F(Session, LetterWithLogin) {
  ScriptedServer server(std::string(kGreetingAndEhlo) + kEhloWithLogin +
                        "C: RSET\n"
                        "S: 250 2.0.0 Ok\n" +
                        kLogin +
                        "C: MAIL FROM:<a@example.com>\n"
                        "S: 250 2.1.0 Ok\n"
                        "C: RCPT TO:<b@example.com>\n"
                        "S: 250 2.1.5 Ok\n"
                        "C: DATA\n"
                        "S: 354 End data with <CR><LF>.<CR><LF>\n"
                        "DATA>\n"
                        "S: 250 2.0.0 Ok: queued\n"
                        "C: QUIT\n");
  std::vector<std::string> trace;
  // rfind with position 0 is a starts-with test, so only the 334 prompts and lines traced as "***"
  // are kept, each prefixed with its direction character.
  smtp.SetOnLineTrace([&](char direction, const std::string& line) {
    if (line.rfind("334", 0) == 0 || line == "***" ) trace.push_back(std::string(1, direction) + line);
  });
  auto message = Letter();
  Send(server, *message);
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(BodyOf(server.DataBytes()), "Hi there.\r\n..\r\nBye.\r\n");
  EXPECT_NE(server.DataBytes().find("Subject: Hello\r\n"), std::string::npos);
  // Both credential lines reach the trace masked as "***", while the server prompts show in full.
  EXPECT_EQ(trace, (std::vector<std::string>{"S334 VXNlcm5hbWU6", "C***", "S334 UGFzc3dvcmQ6",
                                             "C***"}));
  EXPECT_FALSE(smtp.IsOpen());
  // After closing, the client holds no transport handler any more.
  EXPECT_EQ(smtp.IOHandler(), nullptr);
}

TEST_F(Session, StatusTextsFollowTheConversation) {
  ScriptedServer server(std::string(kGreetingAndEhlo) + kEhloWithoutAuth +
                        "C: RSET\nS: 250 Ok\n"
                        "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
                        "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
                        "C: DATA\nS: 354 go\nDATA>\nS: 250 Ok\n"
                        "C: QUIT\n");
  std::vector<std::string> texts;
  smtp.SetOnStatus(
      [&](TQlComponent&, TQlStatus, const std::string& text) { texts.push_back(text); });
  auto message = Letter();
  Connect(server);
  // The host is changed after Connect, so the client has to resolve "localhost" before connecting.
  // The expected texts assume it resolves to 127.0.0.1.
  smtp.SetHost("localhost");
  // The steps are called one by one, not through the helper, so the status texts of each step can
  // be compared in order.
  smtp.OpenSession();
  smtp.Deliver(*message);
  smtp.CloseSession();
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(texts, (std::vector<std::string>{"Resolving hostname localhost.",
                                             "Connecting to 127.0.0.1.", "Connected.",
                                             "Encoding text", "Disconnecting.", "Disconnected."}));
}

struct EhloCase {
  const char* name;
  std::string reply;  // script lines answering EHLO, and HELO when it follows
  StringList schemes;
  bool loginOffered;
  // This defaults to false, so only the cases that offer PIPELINING need to set it.
  bool pipeliningOffered = false;
};

class Ehlo : public Session, public ::testing::WithParamInterface<EhloCase> {};

// Only the session is opened: the test looks at the capabilities parsed from the EHLO reply, then
// closes with QUIT.
TEST_P(Ehlo, OfferedMechanismsAreCollected) {
  ScriptedServer server(std::string(kGreetingAndEhlo) + GetParam().reply + "C: QUIT\n");
  Connect(server);
  smtp.OpenSession();
  EXPECT_EQ(smtp.ServerAuthSchemes(), GetParam().schemes);
  EXPECT_EQ(smtp.SchemeOffered(TAuthenticationType::atLogin), GetParam().loginOffered);
  EXPECT_EQ(smtp.PipeliningOffered(), GetParam().pipeliningOffered);
  smtp.CloseSession();
  EXPECT_EQ(server.Finish(), "");
}

// "AUTH=LOGIN" counts as an AUTH line, and lower-case names come back upper-cased. In
// RepeatedAuthLines, "AUTHENTICATE X" and "X-AUTH CRAM-MD5" are not AUTH lines, and repeated names
// are kept once in first-seen order, giving {LOGIN, PLAIN}. "PIPELINING later" is no offer. A 502
// to EHLO leads to HELO and an empty scheme list.
INSTANTIATE_TEST_SUITE_P(
    Greeting, Ehlo,
    ::testing::Values(
        EhloCase{"AuthEqualsLogin", "S: 250-mail.test\nS: 250 AUTH=LOGIN\n", {"LOGIN"}, true},
        EhloCase{"LowerCaseLogin", "S: 250-mail.test\nS: 250 auth login plain\n",
                 {"LOGIN", "PLAIN"}, true},
        EhloCase{"PlainAndCramMd5Only", "S: 250-mail.test\nS: 250 AUTH PLAIN CRAM-MD5\n",
                 {"PLAIN", "CRAM-MD5"}, false},
        EhloCase{"RepeatedAuthLines",
                 "S: 250-mail.test\nS: 250-AUTH LOGIN PLAIN\nS: 250-AUTH=LOGIN\n"
                 "S: 250-AUTHENTICATE X\nS: 250-X-AUTH CRAM-MD5\nS: 250 AUTH=LOGIN PLAIN\n",
                 {"LOGIN", "PLAIN"}, true},
        EhloCase{"NoAuthLine", kEhloWithoutAuth, {}, false},
        EhloCase{"PipeliningInLowerCase",
                 "S: 250-mail.test\nS: 250-pipelining\nS: 250 AUTH LOGIN\n", {"LOGIN"}, true, true},
        EhloCase{"PipeliningWithTextIsNoOffer", "S: 250-mail.test\nS: 250 PIPELINING later\n",
                 {}, false, false},
        EhloCase{"Ehlo502FallsBackToHelo",
                 "S: 502 5.5.2 Error: command not recognized\nC: HELO client.test\nS: 250 mail.test\n",
                 {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A new client starts on port 25. Turning EHLO off drops the login to atNone, and choosing atLogin
// turns EHLO back on.
TEST(SessionSettings, EhloAndLoginSwitchEachOther) {
  TQlSMTP smtp;
  EXPECT_EQ(smtp.Port(), 25);
  smtp.SetAuthenticationType(TAuthenticationType::atLogin);
  smtp.SetUseEhlo(false);
  EXPECT_EQ(smtp.AuthenticationType(), TAuthenticationType::atNone);
  smtp.SetAuthenticationType(TAuthenticationType::atLogin);
  EXPECT_TRUE(smtp.UseEhlo());
}

TEST_F(Session, WithoutEhloOnlyHeloIsSent) {
  ScriptedServer server("S: 220 mail.test\nC: HELO client.test\nS: 250 mail.test\nC: QUIT\n");
  Connect(server);
  // This comes after Connect has chosen atLogin, so the login is dropped. In the opposite order,
  // atLogin would switch EHLO back on, and the script would fail on an EHLO line.
  smtp.SetUseEhlo(false);
  smtp.OpenSession();
  smtp.CloseSession();
  EXPECT_EQ(server.Finish(), "");
}

struct RefusalCase {
  const char* name;
  std::string script;  // the whole conversation
  // This is 0 when the reply code cannot be read as a number, as in MalformedCode.
  int32_t code;
  std::string message;
};

class Refusal : public Session, public ::testing::WithParamInterface<RefusalCase> {};

// The script says how the conversation ends: QUIT, or a close without a word.
TEST_P(Refusal, IsReportedAndEndsTheConversation) {
  ScriptedServer server(GetParam().script);
  auto message = Letter({"b@example.com", "c@example.com"});
  try {
    Send(server, *message);
    FAIL() << "the refusal was not reported";
  } catch (const EQlProtocolReplyError& error) {
    EXPECT_EQ(error.ErrorReplyCode(), GetParam().code);
    EXPECT_EQ(error.Message(), GetParam().message);
  }
  // A failed conversation leaves no login recorded and no transport handler behind, whichever step
  // refused.
  EXPECT_FALSE(smtp.AuthDone());
  EXPECT_EQ(smtp.IOHandler(), nullptr);
  EXPECT_EQ(server.Finish(), "");
}

const std::string kUpToRset = std::string(kGreetingAndEhlo) + kEhloWithLogin + "C: RSET\nS: 250 Ok\n";
const std::string kUpToMail = kUpToRset + kLogin;
// The second RCPT gets 251, which the client takes as acceptance; the Data cases build on this.
const std::string kUpToData = kUpToMail +
                              "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
                              "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
                              "C: RCPT TO:<c@example.com>\nS: 251 User not local; will forward\n";

// Only sender and recipient refusals get a prefix naming the address, followed by the code and
// text. Other steps give just the text after the code. Multi-line replies keep each line with its
// CRLF, and only the first line keeps its code. In Helo, EHLO gets 500, so the refusal reported is
// HELO's 501. "35x go" yields code 0 with text "go".
INSTANTIATE_TEST_SUITE_P(
    CommandTable, Refusal,
    ::testing::Values(
        RefusalCase{"Greeting", "S: 554 5.3.2 No service here\nC: QUIT\n", 554,
                    "5.3.2 No service here\r\n"},
        RefusalCase{"GreetingMultiLine", "S: 421-busy\nS: 421 try later\nC: QUIT\n", 421,
                    "busy\r\ntry later\r\n"},
        RefusalCase{"Helo",
                    std::string(kGreetingAndEhlo) +
                        "S: 500 unknown\nC: HELO client.test\nS: 501 bad name\nC: QUIT\n",
                    501, "bad name\r\n"},
        RefusalCase{"AuthLogin", kUpToRset + "C: AUTH LOGIN\nS: 504 5.5.4 Unrecognized\nC: QUIT\n",
                    504, "5.5.4 Unrecognized\r\n"},
        RefusalCase{"Username",
                    kUpToRset + "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: dXNlcg==\n"
                                "S: 535 5.7.8 No such user\nC: QUIT\n",
                    535, "5.7.8 No such user\r\n"},
        RefusalCase{"Password",
                    kUpToRset + "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: dXNlcg==\n"
                                "S: 334 UGFzc3dvcmQ6\nC: c2VjcmV0\n"
                                "S: 535 5.7.8 Authentication failed\nC: QUIT\n",
                    535, "5.7.8 Authentication failed\r\n"},
        RefusalCase{"MailFrom",
                    kUpToMail + "C: MAIL FROM:<a@example.com>\nS: 553 sender rejected\nC: QUIT\n",
                    553, "Sender <a@example.com> refused: 553 sender rejected\r\n"},
        RefusalCase{"SecondRcptNoData",
                    kUpToMail + "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
                                "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
                                "C: RCPT TO:<c@example.com>\nS: 550 5.1.1 No such user\nC: QUIT\n",
                    550, "Recipient <c@example.com> refused: 550 5.1.1 No such user\r\n"},
        // Exim gives no enhanced code: the reply code is all that tells the
        // user the refusal is permanent.
        RefusalCase{"FirstRcptWithoutEnhancedCode",
                    kUpToMail + "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
                                "C: RCPT TO:<b@example.com>\nS: 550 Unrouteable address\nC: QUIT\n",
                    550, "Recipient <b@example.com> refused: 550 Unrouteable address\r\n"},
        RefusalCase{"RcptMultiLine",
                    kUpToMail + "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
                                "C: RCPT TO:<b@example.com>\nS: 450-4.2.0 mailbox busy\n"
                                "S: 450 4.2.0 try later\nC: QUIT\n",
                    450, "Recipient <b@example.com> refused: 450 4.2.0 mailbox busy\r\n"
                         "4.2.0 try later\r\n"},
        RefusalCase{"Data", kUpToData + "C: DATA\nS: 554 no valid recipients\nC: QUIT\n", 554,
                    "no valid recipients\r\n"},
        RefusalCase{"FinalDot",
                    kUpToData + "C: DATA\nS: 354 go\nDATA>\nS: 552 too big\nC: QUIT\n", 552,
                    "too big\r\n"},
        RefusalCase{"MalformedCode",
                    kUpToData + "C: DATA\nS: 35x go\nC: QUIT\n", 0, "go\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- PIPELINING (RFC 2920) ----
// The scripts expect the whole group before they answer anything: a client
// that waited for a reply inside the group would fail them.

const std::string kUpToPipelinedGroup = std::string(kGreetingAndEhlo) +
                                        "S: 250-mail.test\n"
                                        "S: 250-PIPELINING\n"
                                        "S: 250 AUTH LOGIN PLAIN\n" +
                                        kLogin +
                                        "C: RSET\n"
                                        "C: MAIL FROM:<a@example.com>\n"
                                        "C: RCPT TO:<b@example.com>\n"
                                        "C: RCPT TO:<c@example.com>\n"
                                        "C: DATA\n";

// After login, RSET, MAIL, both RCPTs and DATA go out before any reply, and the replies are
// matched to them in order. 251 again counts as acceptance.
TEST_F(Session, PipelinedEnvelopeGoesOutInOneGroup) {
  ScriptedServer server(kUpToPipelinedGroup +
                        "S: 250 2.0.0 Ok\nS: 250 2.1.0 Ok\nS: 250 2.1.5 Ok\nS: 251 will forward\n"
                        "S: 354 End data with <CR><LF>.<CR><LF>\n"
                        "DATA>\n"
                        "S: 250 2.0.0 Ok: queued\n"
                        "C: QUIT\n");
  auto message = Letter({"b@example.com", "c@example.com"});
  Send(server, *message);
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(BodyOf(server.DataBytes()), "Hi there.\r\n..\r\nBye.\r\n");
  EXPECT_TRUE(smtp.PipeliningOffered());
  EXPECT_EQ(smtp.IOHandler(), nullptr);
}

// The first refusal of the group is the error, as one command at a time.
INSTANTIATE_TEST_SUITE_P(
    Pipelining, Refusal,
    ::testing::Values(
        // The server takes DATA for the first recipient: the connection goes
        // down without a byte more, so nobody gets an empty or partial letter.
        RefusalCase{"SecondRecipientThenDataAccepted",
                    kUpToPipelinedGroup + "S: 250 Ok\nS: 250 Ok\nS: 250 Ok\n"
                                          "S: 550 5.1.1 No such user\nS: 354 go\nEOF\n",
                    550, "Recipient <c@example.com> refused: 550 5.1.1 No such user\r\n"},
        RefusalCase{"SecondRecipientThenDataRefused",
                    kUpToPipelinedGroup + "S: 250 Ok\nS: 250 Ok\nS: 250 Ok\n"
                                          "S: 550 5.1.1 No such user\n"
                                          "S: 554 5.5.1 No valid recipients\nC: QUIT\n",
                    550, "Recipient <c@example.com> refused: 550 5.1.1 No such user\r\n"},
        RefusalCase{"Sender",
                    kUpToPipelinedGroup + "S: 250 Ok\nS: 553 sender rejected\nS: 503 need MAIL\n"
                                          "S: 503 need MAIL\nS: 503 need RCPT\nC: QUIT\n",
                    553, "Sender <a@example.com> refused: 553 sender rejected\r\n"},
        RefusalCase{"SenderThenDataAccepted",
                    kUpToPipelinedGroup + "S: 250 Ok\nS: 553 sender rejected\nS: 250 Ok\n"
                                          "S: 250 Ok\nS: 354 go\nEOF\n",
                    553, "Sender <a@example.com> refused: 553 sender rejected\r\n"},
        RefusalCase{"Data",
                    kUpToPipelinedGroup + "S: 250 Ok\nS: 250 Ok\nS: 250 Ok\nS: 250 Ok\n"
                                          "S: 451-4.3.0 try\nS: 451 later\nC: QUIT\n",
                    451, "4.3.0 try\r\nlater\r\n"},
        // The refusal is the news, not the close that followed it.
        RefusalCase{"SenderThenClose",
                    kUpToPipelinedGroup + "S: 250 Ok\nS: 553 sender rejected\nCLOSE\n", 553,
                    "Sender <a@example.com> refused: 553 sender rejected\r\n"},
        // Both recipients refused: the first one sent is the one named.
        RefusalCase{"BothRecipientsRefused",
                    kUpToPipelinedGroup + "S: 250 Ok\nS: 250 Ok\nS: 550 Unrouteable address\n"
                                          "S: 550 5.1.1 No such user\nS: 554 no recipients\n"
                                          "C: QUIT\n",
                    550, "Recipient <b@example.com> refused: 550 Unrouteable address\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, ServerClosingInsideThePipelinedGroup) {
  // The server closes after two of the five replies, so the group ends in EQlConnClosedGracefully
  // rather than a reply error.
  ScriptedServer server(kUpToPipelinedGroup + "S: 250 Ok\nS: 250 Ok\nCLOSE\n");
  auto message = Letter({"b@example.com", "c@example.com"});
  EXPECT_THROW(Send(server, *message), EQlConnClosedGracefully);
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(smtp.IOHandler(), nullptr);
}

TEST_F(Session, SecondLetterOnTheSameConnectionDoesNotLogInAgain) {
  const std::string letter =
      "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
      "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
      "C: DATA\nS: 354 go\nDATA>\nS: 250 Ok\n";
  // RSET comes before each letter, while AUTH appears only once: login lasts for the connection.
  ScriptedServer server(kUpToMail + letter + "C: RSET\nS: 250 Ok\n" + letter + "C: QUIT\n");
  auto first = Letter();
  auto second = Letter();
  Connect(server);
  smtp.OpenSession();
  smtp.Deliver(*first);
  EXPECT_TRUE(smtp.AuthDone());
  smtp.Deliver(*second);
  smtp.CloseSession();
  // Closing the session clears the login state, so the next connection authenticates again.
  EXPECT_FALSE(smtp.AuthDone());
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(Session, EnvelopeNamesEveryRecipientInListOrder) {
  // The envelope goes To addresses in order, then CC, then BCC, each with its own RCPT. 251 is
  // accepted like 250.
  ScriptedServer server(std::string(kGreetingAndEhlo) + kEhloWithoutAuth +
                        "C: RSET\nS: 250 Ok\n"
                        "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
                        "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
                        "C: RCPT TO:<c@example.com>\nS: 251 will forward\n"
                        "C: RCPT TO:<d@example.com>\nS: 250 Ok\n"
                        "C: RCPT TO:<cc@example.com>\nS: 250 Ok\n"
                        "C: RCPT TO:<bcc@example.com>\nS: 250 Ok\n"
                        "C: DATA\nS: 354 go\nDATA>\nS: 250 Ok\n"
                        "C: QUIT\n");
  auto message = Letter({"b@example.com", "c@example.com", "d@example.com"});
  message->CCList().Add().SetAddress("cc@example.com");
  message->BccList().Add().SetAddress("bcc@example.com");
  Send(server, *message);
  EXPECT_EQ(server.Finish(), "");
  // The BCC address is used in the envelope but kept out of the data sent.
  EXPECT_EQ(server.DataBytes().find("bcc@example.com"), std::string::npos);
}

struct MailAgentCase {
  const char* name;
  std::string agent;
  // An empty string stands for no header; the test only sets a header when this is non-empty.
  std::string existing;  // X-Mailer value before sending, "" for none
  std::string expected;  // after sending, "" for none
};

class MailAgent : public Session, public ::testing::WithParamInterface<MailAgentCase> {};

TEST_P(MailAgent, SetsTheXMailerHeader) {
  ScriptedServer server(std::string(kGreetingAndEhlo) + kEhloWithoutAuth +
                        "C: RSET\nS: 250 Ok\n"
                        "C: MAIL FROM:<a@example.com>\nS: 250 Ok\n"
                        "C: RCPT TO:<b@example.com>\nS: 250 Ok\n"
                        "C: DATA\nS: 354 go\nDATA>\nS: 250 Ok\n"
                        "C: QUIT\n");
  auto message = Letter();
  if (!GetParam().existing.empty()) message->ExtraHeaders().SetHeader("X-Mailer", GetParam().existing);
  smtp.SetMailAgent(GetParam().agent);
  Send(server, *message);
  EXPECT_EQ(server.Finish(), "");
  // The header is checked on the message object itself, so sending changes the caller's message,
  // not only the bytes sent.
  EXPECT_EQ(message->ExtraHeaders().HeaderValue("X-Mailer"), GetParam().expected);
  if (GetParam().expected.empty()) {
    EXPECT_EQ(server.DataBytes().find("X-Mailer"), std::string::npos);
  } else {
    EXPECT_NE(server.DataBytes().find("X-Mailer: " + GetParam().expected + "\r\n"),
              std::string::npos);
  }
}

// An empty agent removes an existing X-Mailer header instead of writing an empty one.
INSTANTIATE_TEST_SUITE_P(
    Headers, MailAgent,
    ::testing::Values(MailAgentCase{"Added", "Quillet 1.0", "", "Quillet 1.0"},
                      MailAgentCase{"Replaced", "Quillet 1.0", "Old Mailer", "Quillet 1.0"},
                      MailAgentCase{"Removed", "", "Old Mailer", ""},
                      MailAgentCase{"NoneStaysNone", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, SilentServerRunsIntoTheReadTimeout) {
  // The server stays silent for 3000 against a read timeout of 300, so the EHLO reply never
  // arrives in time.
  ScriptedServer server(std::string(kGreetingAndEhlo) + "SILENT 3000\nC: QUIT\n");
  Connect(server);
  smtp.SetReadTimeout(300);
  EXPECT_THROW(smtp.OpenSession(), EQlReadTimeout);
  EXPECT_FALSE(smtp.IsOpen());
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(Session, ServerClosingInTheMiddleOfALine) {
  // The server sends one full line and half of another, then closes. The client reports the close
  // instead of using the half line.
  ScriptedServer server(std::string(kGreetingAndEhlo) +
                        "RAW: 250-mail.test\\r\\n250-PIPELI\n"
                        "CLOSE\n");
  Connect(server);
  EXPECT_THROW(smtp.OpenSession(), EQlConnClosedGracefully);
  EXPECT_FALSE(smtp.IsOpen());
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(Session, AbortFromAnotherThreadEndsAWaitWithoutLimit) {
  // The server stays silent after EHLO, and with read timeout 0 the test relies on Abort, not a
  // timeout, to end the wait.
  ScriptedServer server(std::string(kGreetingAndEhlo) + "SILENT 5000\n");
  Connect(server);
  smtp.SetReadTimeout(0);
  std::promise<void> ehloSent;
  // Abort is only called once EHLO has been traced, so it lands while OpenSession is waiting for
  // the reply.
  smtp.SetOnLineTrace([&](char direction, const std::string& line) {
    if (direction == 'C' && line == "EHLO client.test") ehloSent.set_value();
  });
  auto session = std::async(std::launch::async, [&] { smtp.OpenSession(); });
  ASSERT_EQ(ehloSent.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  smtp.Abort();
  // Both waits are capped at five seconds, so a hung OpenSession fails the test instead of
  // blocking it.
  ASSERT_EQ(session.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_THROW(session.get(), EQlException);
  EXPECT_FALSE(smtp.IsOpen());
  smtp.Abort();  // no transport any more: nothing happens
  EXPECT_EQ(server.Finish(), "");
}

// A second open while connected throws EQlAlreadyConnected. The first connection stays usable and
// still ends with QUIT.
TEST_F(Session, OpeningTwiceLeavesTheOpenConversationAlone) {
  ScriptedServer server(std::string(kGreetingAndEhlo) + kEhloWithoutAuth + "C: QUIT\n");
  Connect(server);
  smtp.OpenSession();
  try {
    smtp.OpenSession();
    FAIL() << "second open accepted";
  } catch (const EQlAlreadyConnected& error) {
    EXPECT_EQ(error.Message(), "Already connected.");
  }
  EXPECT_TRUE(smtp.IsOpen());
  smtp.CloseSession();
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace quillet
