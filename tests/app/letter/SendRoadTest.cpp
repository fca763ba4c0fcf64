/*
 * Drives SendLetter against a ScriptedServer that plays a fixed SMTP conversation and checks it
 * line by line. Each test takes the loopback form, changes a few fields, sends through one TQlSMTP
 * client, and requires Finish() to return "" (the script ran to its end) before looking at the
 * DATA bytes. The fixture fixes the HELO name the scripts expect and a Russian system locale, so
 * the code page every letter tries first is windows-1251. The cases cover the choice between the
 * code page and UTF-8, transfer encodings, body lines and soft breaks, address and domain
 * encoding, recipient order, Message-ID, port text, failed QUITs, faults caught before connecting,
 * and clear-text passwords.
 */
#include "app/letter/SendRoad.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/SystemLocale.h"
#include "smtp/SMTP.h"
#include "support/SendHelpers.h"
#include "support/ScriptedServer.h"
#include "support/TextPatterns.h"

namespace quillet {
namespace {

using testing::ScriptedServer;

// The conversation up to a successful AUTH LOGIN for the default form's credentials. Tests that
// keep the form's login begin with it; the clear-text password test cuts it just before "C: AUTH".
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

// MAIL, RCPT and DATA for the default form's single recipient. The DATA> step is where the server
// collects the message that DataBytes() later returns.
constexpr const char* kEnvelopeAndData =
    "C: MAIL FROM:<vasya@example.ru>\n"
    "S: 250 OK\n"
    "C: RCPT TO:<b@example.com>\n"
    "S: 250 OK\n"
    "C: DATA\n"
    "S: 354 go ahead\n"
    "DATA>\n"
    "S: 250 accepted\n";

// The loopback form's sender, recipient and login are the ones the scripts above expect, so a test
// changes only the fields it checks.
LetterForm Form(uint16_t port) { return testing::LoopbackLetterForm(port); }

// The header block of the data, up to the empty line.
std::string HeadersOf(const std::string& data) { return data.substr(0, data.find("\r\n\r\n") + 2); }
// BodyOf skips all four bytes of the blank line. HeadersOf keeps two of them, so a search for
// "...\r\n" also matches the last header.
std::string BodyOf(const std::string& data) { return data.substr(data.find("\r\n\r\n") + 4); }

class SendRoad : public ::testing::Test {
 protected:
  // The scripts expect "C: EHLO client.test", so the HELO name must be fixed before any send.
  SendRoad() { client_.SetHeloName("client.test"); }

  // The locale is held for the whole test, and every letter chooses its first code page from it.
  ScopedSystemLocale russian_{"ru_RU.UTF-8"};  // ANSI code page 1251
  TQlSMTP client_;
};

TEST_F(SendRoad, SendsOnePlainTextLetterAndEndsTheConversation) {
  ScriptedServer server(std::string(kGreeting) + kEnvelopeAndData + "C: QUIT\n");
  LetterForm form = Form(server.Port());
  // The second line holds a CRLF and the third starts with a dot, which exercises line splitting
  // and dot doubling in a single body.
  form.lines = {"Hello", "two\r\nthree", ".dot"};
  SendLetter(client_, form);
  ASSERT_EQ(server.Finish(), "");

  const std::string headers = HeadersOf(server.DataBytes());
  // The charset parameter is folded onto a continuation line, so the search includes the CRLF and
  // tab.
  EXPECT_NE(headers.find("Content-Type: text/plain;\r\n\tcharset=\"windows-1251\"\r\n"),
            std::string::npos)
      << headers;
  EXPECT_NE(headers.find("MIME-Version: 1.0\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Content-Transfer-Encoding: 7bit\r\n"), std::string::npos);
  // The Message-ID is 32 lowercase hex digits at the sender's domain.
  EXPECT_TRUE(testing::MatchesSomewhere(headers, "\r\nMessage-ID: <[0-9a-f]{32}@example\\.ru>\r\n"))
      << headers;
  // A line holding a line break goes out as two lines; leading dots doubled.
  EXPECT_EQ(BodyOf(server.DataBytes()), "Hello\r\ntwo\r\nthree\r\n..dot\r\n");
  // SendLetter leaves its own read timeout set on the client and closes the connection when it is
  // done.
  EXPECT_EQ(client_.ReadTimeout(), kSendReadTimeoutMs);
  EXPECT_FALSE(client_.IsOpen());
}

// The greeting of a server that offers 8BITMIME and SMTPUTF8, up to MAIL FROM.
constexpr const char* kUtf8Greeting =
    "S: 220 mail.test ESMTP\n"
    "C: EHLO client.test\n"
    "S: 250-mail.test\n"
    "S: 250-8BITMIME\n"
    "S: 250-SMTPUTF8\n"
    "S: 250 HELP\n"
    "C: RSET\n"
    "S: 250 OK\n";

// Script from MAIL FROM to QUIT for one recipient. The MAIL FROM text includes any parameters, so
// each test states exactly which extensions the client must request.
std::string Envelope(const std::string& mailFrom, const std::string& rcptTo) {
  return "C: MAIL FROM:" + mailFrom + "\nS: 250 OK\nC: RCPT TO:" + rcptTo +
         "\nS: 250 OK\nC: DATA\nS: 354 go ahead\nDATA>\nS: 250 accepted\nC: QUIT\n";
}

// UTF-8 texts of the letters below.
const std::string kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
// The body bytes expected when kPrivetUtf8 goes out under windows-1251, as the FitsCodePage1251
// row shows.
const std::string kPrivet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kEmoji = "\xF0\x9F\x98\x80";                               // 😀
const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC";                       // 日本

// Subject and lines are the input. The other four fields are the expected Content-Type, transfer
// encoding, Subject header and body bytes.
struct CharsetRow {
  const char* name;
  std::string subject;
  StringList lines;
  std::string contentType;
  std::string transfer;
  std::string subjectHeader;
  std::string body;
};

class LetterCharset : public SendRoad, public ::testing::WithParamInterface<CharsetRow> {};

// Builds the single-text form of a body by appending each line in order, the other way a form can
// hold its body.
LineText AsText(const StringList& lines) {
  LineText text;
  for (const std::string& line : lines) text.Append(line);
  return text;
}

// quillet-send holds the body as one text; the letter is the same.
void CheckLetter(TQlSMTP& client, const CharsetRow& row, bool asText) {
  // BODY=8BITMIME is expected only when the row's body needs 8bit. The server offers it, so a 7bit
  // letter must not ask for it.
  ScriptedServer server(std::string(kUtf8Greeting) +
                        Envelope(row.transfer == "8bit" ? "<vasya@example.ru> BODY=8BITMIME"
                                                        : "<vasya@example.ru>",
                                 "<b@example.com>"));
  LetterForm form = Form(server.Port());
  // kUtf8Greeting offers no AUTH, so the login is cleared to keep the client from logging in.
  form.login.clear();
  form.subject = row.subject;
  if (asText) {
    // Lines are cleared so the whole body comes from the text.
    form.lines.clear();
    form.text = AsText(row.lines);
  } else {
    form.lines = row.lines;
  }
  SendLetter(client, form);
  ASSERT_EQ(server.Finish(), "");
  const std::string headers = HeadersOf(server.DataBytes());
  EXPECT_NE(headers.find("\r\nSubject: " + row.subjectHeader + "\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("\r\nContent-Type: " + row.contentType + "\r\n"), std::string::npos)
      << headers;
  EXPECT_NE(headers.find("\r\nContent-Transfer-Encoding: " + row.transfer + "\r\n"),
            std::string::npos)
      << headers;
  EXPECT_EQ(BodyOf(server.DataBytes()), row.body);
}

TEST_P(LetterCharset, IsTheCodePageWhenEverythingFitsElseUtf8) {
  CheckLetter(client_, GetParam(), false);
}

TEST_P(LetterCharset, IsTheSameForABodyHeldAsOneText) {
  const StringList& lines = GetParam().lines;
  // Only StoredLineBreaksOfEveryKind has lines holding a break, so it is the one row skipped.
  if (std::any_of(lines.begin(), lines.end(),
                  [](const std::string& line) { return FindLineBreak(line) != std::string::npos; })) {
    GTEST_SKIP() << "a text's lines hold no line break";
  }
  CheckLetter(client_, GetParam(), true);
}

// Any one character outside the code page moves the whole letter to UTF-8. In EmojiInTheSubject
// the body would fit windows-1251, yet it goes out as UTF-8 and the subject becomes a B-encoded
// word. In CjkInTheBody the subject would fit, yet it too turns UTF-8. An all-ASCII subject such
// as "Hi" stays unencoded. One non-ASCII line makes the body 8bit. In StoredLineBreaks every
// stored \r, \n or \r\n ends a line: for example, "a\r" gives "a", an empty line, then its own
// end, that is "a\r\n\r\n".
INSTANTIATE_TEST_SUITE_P(
    Letters, LetterCharset,
    ::testing::Values(
        CharsetRow{"AsciiLetter", "Hi", {"one"}, "text/plain;\r\n\tcharset=\"windows-1251\"", "7bit",
                   "Hi", "one\r\n"},
        CharsetRow{"FitsCodePage1251", kPrivetUtf8, {kPrivetUtf8}, "text/plain;\r\n\tcharset=\"windows-1251\"",
                   "8bit", "=?windows-1251?Q?=CF=F0=E8=E2=E5=F2?=", kPrivet1251 + "\r\n"},
        CharsetRow{"EmojiInTheSubjectMakesItAllUtf8", kPrivetUtf8 + " " + kEmoji, {kPrivetUtf8},
                   "text/plain;\r\n\tcharset=\"UTF-8\"", "8bit", "=?UTF-8?B?0J/RgNC40LLQtdGCIPCfmIA=?=",
                   kPrivetUtf8 + "\r\n"},
        CharsetRow{"CjkInTheBodyMakesItAllUtf8", kPrivetUtf8, {kNihon}, "text/plain;\r\n\tcharset=\"UTF-8\"",
                   "8bit", "=?UTF-8?B?0J/RgNC40LLQtdGC?=", kNihon + "\r\n"},
        CharsetRow{"FittingLinesAmongAsciiLines", "Hi", {"one", kPrivetUtf8, "two"},
                   "text/plain;\r\n\tcharset=\"windows-1251\"", "8bit", "Hi",
                   "one\r\n" + kPrivet1251 + "\r\ntwo\r\n"},
        CharsetRow{"CjkAfterAFittingLineLeavesItUtf8", "Hi", {kPrivetUtf8, "two", kNihon},
                   "text/plain;\r\n\tcharset=\"UTF-8\"", "8bit", "Hi",
                   kPrivetUtf8 + "\r\ntwo\r\n" + kNihon + "\r\n"},
        CharsetRow{"StoredLineBreaksOfEveryKind", "Hi", {"a\r", "b\n", "c\r\n\r\nd", "e"},
                   "text/plain;\r\n\tcharset=\"windows-1251\"", "7bit", "Hi",
                   "a\r\n\r\nb\r\n\r\nc\r\n\r\nd\r\ne\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A recipient whose local part is not ASCII needs SMTPUTF8 in MAIL FROM. That turns the body UTF-8
// even though it would fit windows-1251, so its bytes go out unchanged.
TEST_F(SendRoad, AMailboxNeedingSmtpUtf8MakesABodyThatFitsTheCodePageUtf8) {
  const std::string petr = "\xD0\xBF\xD1\x91\xD1\x82\xD1\x80@example.ru";  // пётр@
  ScriptedServer server(std::string(kUtf8Greeting) +
                        Envelope("<vasya@example.ru> BODY=8BITMIME SMTPUTF8", "<" + petr + ">"));
  LetterForm form = Form(server.Port());
  form.login.clear();
  form.recipient = petr;
  form.lines = {kPrivetUtf8, "two"};
  SendLetter(client_, form);
  ASSERT_EQ(server.Finish(), "");
  EXPECT_NE(HeadersOf(server.DataBytes()).find("charset=\"UTF-8\""), std::string::npos);
  EXPECT_EQ(BodyOf(server.DataBytes()), kPrivetUtf8 + "\r\ntwo\r\n");
}

// A body can hold both lines and a text: the text's lines follow the form's lines, and both are
// written in the one charset the letter ends up with.
TEST_F(SendRoad, TextAfterLinesFollowsThemAndTurnsUtf8WithThem) {
  const std::string petr = "\xD0\xBF\xD1\x91\xD1\x82\xD1\x80@example.ru";  // пётр@
  ScriptedServer server(std::string(kUtf8Greeting) +
                        Envelope("<vasya@example.ru> BODY=8BITMIME SMTPUTF8", "<" + petr + ">"));
  LetterForm form = Form(server.Port());
  form.login.clear();
  form.recipient = petr;
  form.lines = {"one"};
  form.text = AsText({kPrivetUtf8, "two"});
  SendLetter(client_, form);
  ASSERT_EQ(server.Finish(), "");
  EXPECT_EQ(BodyOf(server.DataBytes()), "one\r\n" + kPrivetUtf8 + "\r\ntwo\r\n");
}

// With lines empty, the text alone is checked and is still turned into UTF-8 for an SMTPUTF8
// mailbox.
TEST_F(SendRoad, ATextAloneTurnsUtf8ForAMailboxNeedingSmtpUtf8) {
  const std::string petr = "\xD0\xBF\xD1\x91\xD1\x82\xD1\x80@example.ru";  // пётр@
  ScriptedServer server(std::string(kUtf8Greeting) +
                        Envelope("<vasya@example.ru> BODY=8BITMIME SMTPUTF8", "<" + petr + ">"));
  LetterForm form = Form(server.Port());
  form.login.clear();
  form.recipient = petr;
  form.lines.clear();
  form.text = AsText({kPrivetUtf8, "two"});
  SendLetter(client_, form);
  ASSERT_EQ(server.Finish(), "");
  EXPECT_NE(HeadersOf(server.DataBytes()).find("charset=\"UTF-8\""), std::string::npos);
  EXPECT_EQ(BodyOf(server.DataBytes()), kPrivetUtf8 + "\r\ntwo\r\n");
}

// The login and the exact base64 the client must send as the AUTH LOGIN user name.
struct LoginRow {
  const char* name;
  std::string login;
  std::string base64;
};

class LoginBytes : public SendRoad, public ::testing::WithParamInterface<LoginRow> {};

TEST_P(LoginBytes, AreTheCodePagesWhenTheyFitElseUtf8) {
  // The row's base64 is placed as the client's user-name line, so any other encoding of the login
  // breaks the script.
  ScriptedServer server(
      "S: 220 mail.test ESMTP\nC: EHLO client.test\nS: 250-mail.test\nS: 250 AUTH LOGIN\n"
      "C: RSET\nS: 250 OK\nC: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: " + GetParam().base64 +
      "\nS: 334 UGFzc3dvcmQ6\nC: c2VjcmV0\nS: 235 2.7.0 Authentication successful\n" +
      kEnvelopeAndData + "C: QUIT\n");
  LetterForm form = Form(server.Port());
  form.login = GetParam().login;
  SendLetter(client_, form);
  EXPECT_EQ(server.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Logins, LoginBytes,
    ::testing::Values(LoginRow{"FitsCodePage1251", "\xD0\xB2\xD0\xB0\xD1\x81\xD1\x8F", "4uDx/w=="},
                      LoginRow{"WithAnEmoji", "\xD0\xB2\xD0\xB0\xD1\x81\xD1\x8F\xF0\x9F\x98\x80",
                               "0LLQsNGB0Y/wn5iA"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendRoad, SoftBreaksMakeTheBodyFlowed) {
  ScriptedServer server(std::string(kUtf8Greeting) +
                        Envelope("<vasya@example.ru>", "<b@example.com>"));
  LetterForm form = Form(server.Port());
  form.login.clear();
  form.lines = {"A long paragraph", "wrapped here.  ", ">not a quote"};
  // The flags mark which lines end in a soft break.
  form.softBreaks = {true, false, false};
  SendLetter(client_, form);
  ASSERT_EQ(server.Finish(), "");
  EXPECT_NE(HeadersOf(server.DataBytes())
                .find("\r\nContent-Type: text/plain; format=flowed;\r\n\tcharset=\"windows-1251\"\r\n"),
            std::string::npos)
      << HeadersOf(server.DataBytes());
  // The soft-broken line gains a trailing space. The hard-broken line loses its trailing spaces,
  // so they are not taken for a soft break. The line starting with ">" is stuffed with a space so
  // it is not read as a quote.
  EXPECT_EQ(BodyOf(server.DataBytes()), "A long paragraph \r\nwrapped here.\r\n >not a quote\r\n");
}

TEST_F(SendRoad, AnInternationalDomainGoesInItsAsciiForm) {
  ScriptedServer server(std::string(kUtf8Greeting) +
                        Envelope("<vasya@example.ru>", "<petr@xn--80a1acny.xn--p1ai>"));
  LetterForm form = Form(server.Port());
  form.login.clear();
  // Пётр <petr@почта.рф>
  form.recipient = "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80 <petr@\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0.\xD1\x80\xD1\x84>";
  SendLetter(client_, form);
  ASSERT_EQ(server.Finish(), "");
  // The display name becomes a windows-1251 Q-encoded word, while the domain in the header takes
  // the same ASCII form as in RCPT TO.
  EXPECT_NE(HeadersOf(server.DataBytes())
                .find("\r\nTo: =?windows-1251?Q?=CF=B8=F2=F0?= <petr@xn--80a1acny.xn--p1ai>\r\n"),
            std::string::npos)
      << HeadersOf(server.DataBytes());
}

// Every address of To, Cc and Bcc gets its RCPT TO, in that order; Cc and
// Reply-To are written as To is (encoded words, ASCII domains), and nothing of
// the blind copy reaches the message.
TEST_F(SendRoad, CopiesGoInTheEnvelopeAndTheirHeadersButBlindCopiesInTheEnvelopeOnly) {
  // The RCPT order is To, then both Cc addresses, then both Bcc addresses. Cc is split at a comma
  // and Bcc at a semicolon, so both separators are accepted.
  ScriptedServer server(std::string(kUtf8Greeting) +
                        "C: MAIL FROM:<vasya@example.ru>\nS: 250 OK\n"
                        "C: RCPT TO:<b@example.com>\nS: 250 OK\n"
                        "C: RCPT TO:<petr@xn--80a1acny.xn--p1ai>\nS: 250 OK\n"
                        "C: RCPT TO:<c@example.com>\nS: 250 OK\n"
                        "C: RCPT TO:<hidden@example.org>\nS: 250 OK\n"
                        "C: RCPT TO:<boss@xn--80a1acny.xn--p1ai>\nS: 250 OK\n"
                        "C: DATA\nS: 354 go ahead\nDATA>\nS: 250 accepted\nC: QUIT\n");
  LetterForm form = Form(server.Port());
  form.login.clear();
  // Пётр <petr@почта.рф>, c@example.com
  form.cc = "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80 <petr@\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0."
            "\xD1\x80\xD1\x84>, c@example.com";
  // Тайный <hidden@example.org>; boss@почта.рф
  form.bcc = "\xD0\xA2\xD0\xB0\xD0\xB9\xD0\xBD\xD1\x8B\xD0\xB9 <hidden@example.org>; "
             "boss@\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0.\xD1\x80\xD1\x84";
  form.replyTo = "\xD0\x9E\xD1\x82\xD0\xB4\xD0\xB5\xD0\xBB <desk@example.ru>";  // Отдел
  SendLetter(client_, form);
  ASSERT_EQ(server.Finish(), "");
  const std::string data = server.DataBytes();
  const std::string headers = HeadersOf(data);
  EXPECT_NE(headers.find("\r\nTo: b@example.com\r\n"
                         "Cc: =?windows-1251?Q?=CF=B8=F2=F0?= <petr@xn--80a1acny.xn--p1ai>, "
                         "c@example.com\r\n"),
            std::string::npos)
      << headers;
  EXPECT_NE(headers.find("\r\nReply-To: =?windows-1251?Q?=CE=F2=E4=E5=EB?= <desk@example.ru>\r\n"),
            std::string::npos)
      << headers;
  // Neither the Bcc header name, the blind local parts, nor the listed encoded name may appear
  // anywhere in the data, headers or body.
  for (const char* hidden : {"Bcc", "hidden", "boss", "=D2=E0=E9=ED=FB=E9"}) {
    EXPECT_EQ(data.find(hidden), std::string::npos) << hidden << " in\n" << data;
  }
}

TEST_F(SendRoad, ARefusedBlindCopyIsNamedLikeAnyRecipient) {
  // After a 550 the script expects QUIT rather than DATA, so the client must stop the letter at
  // the first refused recipient.
  ScriptedServer server(std::string(kGreeting) +
                        "C: MAIL FROM:<vasya@example.ru>\nS: 250 OK\n"
                        "C: RCPT TO:<b@example.com>\nS: 250 OK\n"
                        "C: RCPT TO:<hidden@example.org>\nS: 550 5.1.1 No such user here\n"
                        "C: QUIT\n");
  LetterForm form = Form(server.Port());
  form.bcc = "hidden@example.org";
  try {
    SendLetter(client_, form);
    FAIL() << "no error";
  } catch (const EQlProtocolReplyError& error) {
    // The message names the blind address just as it would name a To recipient.
    EXPECT_EQ(error.Message(),
              "Recipient <hidden@example.org> refused: 550 5.1.1 No such user here\r\n");
  }
  EXPECT_EQ(server.Finish(), "");
}

// A blind copy's name outside the code page makes the letter UTF-8 like any
// other text: the sender's copy shows it in its Bcc header.
TEST_F(SendRoad, ABlindCopyOutsideTheCodePageMakesTheLetterUtf8) {
  ScriptedServer server(std::string(kUtf8Greeting) +
                        "C: MAIL FROM:<vasya@example.ru>\nS: 250 OK\n"
                        "C: RCPT TO:<b@example.com>\nS: 250 OK\n"
                        "C: RCPT TO:<x@example.org>\nS: 250 OK\n"
                        "C: DATA\nS: 354 go ahead\nDATA>\nS: 250 accepted\nC: QUIT\n");
  LetterForm form = Form(server.Port());
  form.login.clear();
  form.bcc = kNihon + " <x@example.org>";
  SendLetter(client_, form);
  ASSERT_EQ(server.Finish(), "");
  EXPECT_NE(HeadersOf(server.DataBytes()).find("charset=\"UTF-8\""), std::string::npos);
  // The blind address itself still never reaches the data sent.
  EXPECT_EQ(server.DataBytes().find("x@example.org"), std::string::npos);
}

TEST_F(SendRoad, EachSendHasItsOwnMessageId) {
  std::string ids[2];
  // Both letters go through the same client, each over its own server. FirstMatch's first element
  // is the whole matched header.
  for (auto& found : ids) {
    ScriptedServer server(std::string(kGreeting) + kEnvelopeAndData + "C: QUIT\n");
    SendLetter(client_, Form(server.Port()));
    ASSERT_EQ(server.Finish(), "");
    const std::string data = server.DataBytes();
    const std::vector<std::string> match = testing::FirstMatch(data, "Message-ID: <[0-9a-f]{32}@example\\.ru>");
    ASSERT_FALSE(match.empty()) << data;
    found = match[0];
  }
  EXPECT_NE(ids[0], ids[1]);
}

// A sender without "@" goes in MAIL FROM as it stands, and the Message-ID falls back to localhost
// for its domain.
TEST_F(SendRoad, ASenderWithoutDomainGivesLocalhostInTheMessageId) {
  ScriptedServer server(std::string(kGreeting) +
                        "C: MAIL FROM:<vasya>\nS: 250 OK\nC: RCPT TO:<b@example.com>\nS: 250 OK\n"
                        "C: DATA\nS: 354 go ahead\nDATA>\nS: 250 accepted\nC: QUIT\n");
  LetterForm form = Form(server.Port());
  form.sender = "vasya";
  SendLetter(client_, form);
  ASSERT_EQ(server.Finish(), "");
  EXPECT_TRUE(testing::MatchesSomewhere(server.DataBytes(), "\r\nMessage-ID: <[0-9a-f]{32}@localhost>\r\n"));
}

struct PortCase {
  const char* name;
  // Printf-style text into which the test writes the server's port.
  std::string format;  // "%d" or "%x" for the server's port, with the text around it
};

class GoodPortText : public SendRoad, public ::testing::WithParamInterface<PortCase> {};

TEST_P(GoodPortText, ReachesTheServer) {
  ScriptedServer server(std::string(kGreeting) + kEnvelopeAndData + "C: QUIT\n");
  LetterForm form = Form(server.Port());
  char text[32];
  // snprintf writes the server port into the row's text; 32 bytes hold any 16-bit port with its
  // prefix.
  std::snprintf(text, sizeof text, GetParam().format.c_str(), server.Port());
  form.portText = text;
  SendLetter(client_, form);
  EXPECT_EQ(server.Finish(), "");
  // The client's port must equal the server's, so "$%x" and "0x%X" are read as hex and "+" and
  // leading blanks are allowed.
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
  LetterForm form = Form(1);
  form.portText = GetParam().text;
  try {
    SendLetter(client_, form);
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    // Parsing fails before any connection, with a message quoting the text. "25 " fails although
    // leading blanks pass. "2147483648" is one more than the largest 32-bit int, so it fails as a
    // conversion rather than as a port range.
    EXPECT_EQ(error.Message(), "'" + GetParam().text + "' is not a valid integer value");
  }
  EXPECT_FALSE(client_.IsOpen());
}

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
  // Runs the real close first, so the connection is ended, and only then raises a reset as a
  // failed QUIT would.
  void CloseSession() override {
    TQlSMTP::CloseSession();
    throw EQlSocketError(10054, "Socket Error # 10054\r\nConnection reset by peer.");
  }
};

TEST_F(SendRoad, AFailedQuitAfterAnAcceptedLetterIsNoError) {
  ScriptedServer server(std::string(kGreeting) + kEnvelopeAndData + "C: QUIT\n");
  QuitFailingClient client;
  client.SetHeloName("client.test");
  // The letter was already accepted when QUIT fails, so SendLetter does not report it.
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
    // The refusal raised while sending wins over the reset that the close raises afterwards.
    SendLetter(client, Form(server.Port()));
    FAIL() << "no error";
  } catch (const EQlProtocolReplyError& error) {
    EXPECT_EQ(error.ErrorReplyCode(), 550);
    EXPECT_EQ(error.Message(), "Recipient <b@example.com> refused: 550 5.1.1 No such user here\r\n");
  }
  EXPECT_EQ(server.Finish(), "");
  EXPECT_FALSE(client.IsOpen());
}

struct LocalFaultRow {
  const char* name;
  // Spoil breaks one field of an otherwise valid form, and message is the exact text expected.
  void (*spoil)(LetterForm&);
  std::string message;
};

class LocalFault : public SendRoad, public ::testing::WithParamInterface<LocalFaultRow> {};

// The port has no server: a fault found after connecting would be a socket error.
TEST_P(LocalFault, IsReportedBeforeConnecting) {
  LetterForm form = Form(testing::UnusedLoopbackPort());
  GetParam().spoil(form);
  try {
    SendLetter(client_, form);
    FAIL() << "no error";
  } catch (const EQlException& error) {
    EXPECT_EQ(error.Message(), GetParam().message);
  }
  EXPECT_FALSE(client_.IsOpen());
}

// The subject, copy, blind copy, reply and body rows pass bytes that are not valid UTF-8, and each
// error names which field was at fault. DomainWithoutAsciiForm carries the conversion library's
// reason after the colon.
INSTANTIATE_TEST_SUITE_P(
    Faults, LocalFault,
    ::testing::Values(
        LocalFaultRow{"AddressThatCannotBeParsed",
                      [](LetterForm& f) { f.sender = "<a@b> c@d"; },  // an "@" after the address closed
                      "@ Outside address"},
        LocalFaultRow{"LineBreakInTheSubject", [](LetterForm& f) { f.subject = "two\nlines"; },
                      "Line break not allowed in the Subject header"},
        LocalFaultRow{"SubjectNotUtf8", [](LetterForm& f) { f.subject = "\xCF\xF0"; },
                      "The subject is not UTF-8 text; nothing was sent."},
        LocalFaultRow{"CopyNotUtf8", [](LetterForm& f) { f.cc = "\xCF\xF0 <a@b>"; },
                      "The copy recipient is not UTF-8 text; nothing was sent."},
        LocalFaultRow{"BlindCopyNotUtf8", [](LetterForm& f) { f.bcc = "\xCF\xF0 <a@b>"; },
                      "The blind copy recipient is not UTF-8 text; nothing was sent."},
        LocalFaultRow{"ReplyAddressNotUtf8", [](LetterForm& f) { f.replyTo = "\xCF\xF0 <a@b>"; },
                      "The reply address is not UTF-8 text; nothing was sent."},
        LocalFaultRow{"BlindCopyThatCannotBeParsed", [](LetterForm& f) { f.bcc = "<a@b> c@d"; },
                      "@ Outside address"},
        LocalFaultRow{"BodyNotUtf8", [](LetterForm& f) { f.lines = {"ok", "\xFF"}; },
                      "The letter's text is not UTF-8 text; nothing was sent."},
        LocalFaultRow{"BodyTextNotUtf8",
                      [](LetterForm& f) {
                        f.lines.clear();
                        f.text = AsText({"ok", "\xFF"});
                      },
                      "The letter's text is not UTF-8 text; nothing was sent."},
        LocalFaultRow{"DomainWithoutAsciiForm",
                      [](LetterForm& f) { f.recipient = "a@\xE2\x98\x83\xE2\x98\x83.\xF0\x9F\x98\x80"; },
                      "The domain \"\xE2\x98\x83\xE2\x98\x83.\xF0\x9F\x98\x80\" has no ASCII form: "
                      "string contains a disallowed character"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendRoad, APortOutsideTheTcpRangeFailsBeforeConnecting) {
  // StrToInt accepts every text here, so each is rejected by range instead. "0" and "-25" lie
  // below 1; "65536" and "70000" lie above 65535; "$10019" is hex, 65561 in decimal.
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
    // A null IOHandler shows the range check ran before any transport was made.
    EXPECT_EQ(client_.IOHandler(), nullptr) << port;  // no connection was even prepared
  }
}

// A client that takes its peer for another machine, as a server across the network would be.
class RemoteSMTP : public TQlSMTP {
 protected:
  // The loopback server is treated as a server on another machine, which is where a clear-text
  // password is refused unless the form allows it.
  bool PeerIsThisMachine() const override { return false; }
};

TEST_F(SendRoad, TheFormDecidesWhetherThePasswordMayGoInClearText) {
  RemoteSMTP remote;
  remote.SetHeloName("client.test");
  {
    // The script ends before AUTH and expects QUIT: the client refuses to send the password and
    // still ends the conversation.
    ScriptedServer server(std::string(kGreeting).substr(0, std::string(kGreeting).find("C: AUTH")) +
                          "C: QUIT\n");
    EXPECT_THROW(SendLetter(remote, Form(server.Port())), EQlPlainPasswordRefused);
    EXPECT_EQ(server.Finish(), "");
  }
  ScriptedServer server(std::string(kGreeting) + kEnvelopeAndData + "C: QUIT\n");
  LetterForm form = Form(server.Port());
  // The same remote client logs in once the form allows a clear-text password.
  form.allowPlainPassword = true;
  SendLetter(remote, form);
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace quillet
