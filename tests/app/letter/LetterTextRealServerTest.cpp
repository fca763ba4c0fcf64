// Letters people write, sent to a real SMTP server (aiosmtpd) and read back
// by Python's email package as today's mail tooling reads them
// (policy.default): every text arrives exactly as typed.

#include <gtest/gtest.h>

#include "app/letter/SendRoad.h"
#include "platform/Errors.h"
#include "platform/SystemLocale.h"
#include "smtp/SMTP.h"
#include "support/AiosmtpdServer.h"
#include "support/SendHelpers.h"

namespace quillet {
namespace {

using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;
using testing::ReceivedLetter;

// "Тест 😀 日本 αβγ конец"
const std::string kMixedSubject =
    "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82 \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC "
    "\xCE\xB1\xCE\xB2\xCE\xB3 \xD0\xBA\xD0\xBE\xD0\xBD\xD0\xB5\xD1\x86";
// "Анна Иванова, бухгалтерия"
const std::string kAccountant =
    "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0, "
    "\xD0\xB1\xD1\x83\xD1\x85\xD0\xB3\xD0\xB0\xD0\xBB\xD1\x82\xD0\xB5\xD1\x80\xD0\xB8\xD1\x8F";
// A Cyrillic subject of 41 letters: "Отчёт о работе отдела за четвёртый квартал"
const std::string kLongCyrillicSubject =
    "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xD0\xBE \xD1\x80\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82"
    "\xD0\xB5 \xD0\xBE\xD1\x82\xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB0 \xD0\xB7\xD0\xB0 \xD1\x87\xD0\xB5"
    "\xD1\x82\xD0\xB2\xD1\x91\xD1\x80\xD1\x82\xD1\x8B\xD0\xB9 \xD0\xBA\xD0\xB2\xD0\xB0\xD1\x80"
    "\xD1\x82\xD0\xB0\xD0\xBB";
// "Пётр <petr@почта.рф>"
const std::string kPetrAtRf =
    "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80 <petr@\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0.\xD1\x80\xD1\x84>";

// The body as Python decodes it, line ends as LF.
std::string Lf(const std::string& text) {
  // Every line ends in LF, the last one too, so the body read back and the typed lines compare
  // equal whatever line end either side ends with.
  std::string out;
  for (const auto& line : SplitLines(text)) out += line + "\n";
  return out;
}

class LetterText : public ::testing::Test {
 protected:
  LetterText() { client_.SetHeloName("client.test"); }

  // Anything other than exactly one letter throws, so a test never indexes an empty list.
  ReceivedLetter Send(AiosmtpdServer& server, const LetterForm& form) {
    SendLetter(client_, form);
    const auto letters = server.Letters(1);
    if (letters.size() != 1) throw std::runtime_error("no letter arrived");
    return letters[0];
  }

  LetterForm Form(const AiosmtpdServer& server) {
    LetterForm form = testing::LoopbackLetterForm(server.Port());
    form.login = "quillet";
    form.password = "s3cret";
    return form;
  }

  // Declared before client_, so the Russian locale is set before the client is built and lasts the
  // whole test; the windows-1251 expectations below are made under it.
  ScopedSystemLocale russian_{"ru_RU.UTF-8"};
  TQlSMTP client_;
};

TEST_F(LetterText, CyrillicEmojiAndCjkArriveAsTypedInUtf8) {
  AiosmtpdServer server;
  LetterForm form = Form(server);
  form.subject = kMixedSubject;
  // An emoji and CJK do not fit windows-1251, so UTF-8 is expected; the lone "." line must arrive
  // as a line of text and not end the data.
  form.lines = {kMixedSubject, "", ".", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"};
  const ReceivedLetter letter = Send(server, form);
  EXPECT_EQ(letter.DefaultHeader("Subject"), kMixedSubject);
  EXPECT_EQ(letter.DefaultHeader("Content-Type"), "text/plain; charset=\"UTF-8\"");
  EXPECT_EQ(letter.DefaultHeader("Content-Transfer-Encoding"), "8bit");
  // aiosmtpd offers SIZE: the size announced is that of the data it received.
  EXPECT_EQ(letter.mailOptions,
            (StringList{"BODY=8BITMIME", "SIZE=" + std::to_string(letter.data.size())}));
  // Both sides go through Lf, so only the lines' text is compared.
  EXPECT_EQ(Lf(letter.body), Lf(JoinLines(form.lines)));
}

TEST_F(LetterText, AFiveThousandByteParagraphArrivesWhole) {
  AiosmtpdServer server;
  LetterForm form = Form(server);
  std::string paragraph;
  while (paragraph.size() < 5000) paragraph += "\xD0\xB5\xD1\x89\xD1\x91 ";  // "ещё "
  // "ещё " is 7 bytes, so the loop stops at 715 copies (5005 bytes), and the line is 5008 bytes
  // with "end": longer than an SMTP line may be, hence quoted-printable; the Cyrillic text fits
  // the code page, hence windows-1251.
  form.lines = {paragraph + "end", "second line"};
  const ReceivedLetter letter = Send(server, form);
  EXPECT_EQ(letter.DefaultHeader("Content-Transfer-Encoding"), "quoted-printable");
  EXPECT_EQ(letter.DefaultHeader("Content-Type"), "text/plain; charset=\"windows-1251\"");
  EXPECT_EQ(Lf(letter.body), Lf(JoinLines(form.lines)));
}

// Postfix's mbox delivery stores a body line "From ..." as ">From ..."
// unless it travels as "=46rom" (RFC 2049 section 3).
TEST_F(LetterText, ALineBeginningWithFromArrivesAsTyped) {
  AiosmtpdServer server;
  LetterForm form = Form(server);
  // Only a line that begins with "From " is written as "=46rom"; the third line has "From" inside
  // it and stays plain.
  form.lines = {"Hello,", "From Moscow with love.", "Mail From nobody stays."};
  const ReceivedLetter letter = Send(server, form);
  EXPECT_EQ(letter.DefaultHeader("Content-Transfer-Encoding"), "quoted-printable");
  EXPECT_NE(letter.data.find("\r\n=46rom Moscow with love.\r\n"), std::string::npos) << letter.data;
  EXPECT_EQ(Lf(letter.body), Lf(JoinLines(form.lines)));
}

// format=flowed stuffs the line with a blank (RFC 3676 section 4.4), which a
// flowed reader takes off again; no other transfer form is needed.
TEST_F(LetterText, AFlowedLineBeginningWithFromIsSpaceStuffed) {
  AiosmtpdServer server;
  LetterForm form = Form(server);
  form.lines = {"The editor wrapped this line ", "From Moscow with love."};
  // The first line is soft, so the letter goes flowed and the second line is stuffed; the text is
  // all ASCII, so 7bit suffices.
  form.softBreaks = {true, false};
  const ReceivedLetter letter = Send(server, form);
  EXPECT_EQ(letter.DefaultHeader("Content-Transfer-Encoding"), "7bit");
  // The body read back keeps the soft line's trailing blank and the stuffing blank in front of
  // "From".
  EXPECT_EQ(Lf(letter.body), "The editor wrapped this line \n From Moscow with love.\n");
}

TEST_F(LetterText, AnInternationalDomainIsRoutedByItsAsciiName) {
  AiosmtpdServer server;
  LetterForm form = Form(server);
  form.recipient = kPetrAtRf;
  const ReceivedLetter letter = Send(server, form);
  // The envelope recipient carries the domain in its ASCII form; the To header keeps the display
  // name in UTF-8 and the domain in the same ASCII form.
  EXPECT_EQ(letter.recipients, (StringList{"petr@xn--80a1acny.xn--p1ai"}));
  EXPECT_EQ(letter.DefaultHeader("To"),
            "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80 <petr@xn--80a1acny.xn--p1ai>");
}

// 41 Cyrillic letters need more than one 75-character encoded word, so the read-back shows whether
// the words join with no blank lost or added.
TEST_F(LetterText, ALongCyrillicSubjectAndADisplayNameWithACommaReadBackExactly) {
  AiosmtpdServer server;
  LetterForm form = Form(server);
  form.subject = kLongCyrillicSubject;
  form.sender = kAccountant + " <anna@example.ru>";
  const ReceivedLetter letter = Send(server, form);
  EXPECT_EQ(letter.DefaultHeader("Subject"), kLongCyrillicSubject);
  // The modern reading quotes a display name that holds a comma; the RFC 2047 reading below gives
  // it bare.
  EXPECT_EQ(letter.DefaultHeader("From"), "\"" + kAccountant + "\" <anna@example.ru>");
  // The RFC 2047 reading agrees.
  EXPECT_EQ(letter.Header("Subject"), kLongCyrillicSubject);
  EXPECT_EQ(letter.Header("From"), kAccountant + " <anna@example.ru>");
}

TEST_F(LetterText, ALetterThatFitsCodePage1251KeepsItsHeaderBlock) {
  AiosmtpdServer server;
  LetterForm form = Form(server);
  form.sender = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2 <ivan@example.com>";
  form.recipient = "petr@example.com";
  form.subject = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
  form.lines = {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82!"};
  const ReceivedLetter letter = Send(server, form);
  const std::string& data = letter.data;
  // Cut just after the line before "Date:", so the varying date and the lines after it are not
  // compared; what remains ends with its CR LF.
  const std::string headers = data.substr(0, data.find("\r\n\r\n") + 2);
  EXPECT_EQ(headers.substr(0, headers.find("\r\nDate: ") + 2),
            "From: =?windows-1251?Q?=C8=E2=E0=ED_=CF=E5=F2=F0=EE=E2?= <ivan@example.com>\r\n"
            "Subject: =?windows-1251?Q?=CF=F0=E8=E2=E5=F2?=\r\n"
            "To: petr@example.com\r\n"
            "Content-Type: text/plain;\r\n\tcharset=\"windows-1251\"\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Transfer-Encoding: 8bit\r\n");
  // The body travels as the code page's bytes, sent 8bit, not as UTF-8.
  EXPECT_EQ(data.substr(data.find("\r\n\r\n") + 4), "\xCF\xF0\xE8\xE2\xE5\xF2!\r\n");
  // aiosmtpd offers SIZE: the size announced is that of the data it received.
  EXPECT_EQ(letter.mailOptions,
            (StringList{"BODY=8BITMIME", "SIZE=" + std::to_string(letter.data.size())}));
}

TEST_F(LetterText, ANonAsciiMailboxGoesWithSmtpUtf8) {
  AiosmtpdOptions options;
  // Only a server that offers SMTPUTF8 takes a non-ASCII local part; the domain still goes in its
  // ASCII form.
  options.smtpUtf8 = true;
  AiosmtpdServer server(options);
  LetterForm form = Form(server);
  form.recipient = "\xD0\xBF\xD1\x91\xD1\x82\xD1\x80@\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0.\xD1\x80\xD1\x84";
  const ReceivedLetter letter = Send(server, form);
  EXPECT_EQ(letter.recipients, (StringList{"\xD0\xBF\xD1\x91\xD1\x82\xD1\x80@xn--80a1acny.xn--p1ai"}));
  EXPECT_NE(std::find(letter.mailOptions.begin(), letter.mailOptions.end(), "SMTPUTF8"),
            letter.mailOptions.end());
  EXPECT_EQ(letter.DefaultHeader("To"), "\xD0\xBF\xD1\x91\xD1\x82\xD1\x80@xn--80a1acny.xn--p1ai");
}

TEST_F(LetterText, ANonAsciiMailboxWithoutSmtpUtf8IsRefusedAndNothingSent) {
  AiosmtpdServer server;
  LetterForm form = Form(server);
  form.recipient = "\xD0\xBF\xD1\x91\xD1\x82\xD1\x80@example.ru";
  // Without SMTPUTF8 the non-ASCII local part is refused before any letter reaches the server, and
  // the client connection is not left open.
  EXPECT_THROW(SendLetter(client_, form), EQlMessageException);
  EXPECT_TRUE(server.Letters(0).empty());
  EXPECT_FALSE(client_.IsOpen());
}

}  // namespace
}  // namespace quillet
