/*
 * Checks the header block that TQlMessage::BuildHeaders writes: the order of its fields, the
 * defaults of a new message, encoded words for non-ASCII text, the charset parameter, raw and
 * extra headers, the Date field, and the refusal of line breaks that would start a new header. The
 * fixture pins the time zone, locale and clock so that the Date line is fixed text, and Build
 * returns just the lines. Each test fills message_, builds once or more and compares lines.
 * HeaderInjection reuses the same fixture and runs one fill function per case, each of which must
 * make BuildHeaders throw.
 */
#include "mail/Message.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/SystemLocale.h"
#include "platform/TimeZone.h"

namespace quillet {
namespace {

// A Russian system three hours ahead of UTC, on Wednesday 9 December 2026 at 16:05:07.
class MessageHeaders : public testing::Test {
 protected:
  // Builds afresh on every call; the charset test builds twice and relies on both results being
  // equal.
  StringList Build() { return message_.BuildHeaders()->Lines(); }

  // A POSIX TZ string: the name "+03" at three hours east of UTC, since POSIX writes the offset
  // with the opposite sign.
  ScopedTimeZone zone_{"<+03>-3"};
  ScopedSystemLocale locale_{"ru_RU.UTF-8"};
  // Members are built in declaration order, so the zone, locale and clock are in place before
  // message_ exists and are restored only after it is gone.
  ScopedFixedClock clock_{EncodeDateTime(2026, 12, 9, 16, 5, 7)};
  TQlMessage message_;
};

// The fixed clock's 16:05:07 on 9 December 2026 at the fixture's +0300 offset.
const std::string kDate = "Date: Wed, 9 Dec 2026 16:05:07 +0300";

// Utf8ToAnsi converts to the system code page; under the ru_RU locale the encoded words are
// labelled windows-1251, and the blank in the display name becomes "_" as Q encoding writes it.
TEST_F(MessageHeaders, LetterFilledAsTheSendCommandFillsIt) {
  message_.Body() = {"Hello"};
  message_.From().SetText(Utf8ToAnsi("Иван Петров <ivan@example.com>"));
  message_.Recipients().SetAddressListText("petr@example.com");
  message_.SetSubject(Utf8ToAnsi("Привет"));
  EXPECT_EQ(Build(), (StringList{
                         "From: =?windows-1251?Q?=C8=E2=E0=ED_=CF=E5=F2=F0=EE=E2?= <ivan@example.com>",
                         "Subject: =?windows-1251?Q?=CF=F0=E8=E2=E5=F2?=",
                         "To: petr@example.com",
                         kDate,
                         "X-Priority: 3",
                         "X-Library: Quillet 1.0",
                     }));
}

// Even an empty message writes Date, X-Priority and X-Library; it starts with MIME attachment
// encoding and a date taken from the clock.
TEST_F(MessageHeaders, NewMessageGivesDatePriorityAndLibrary) {
  EXPECT_EQ(Build(), (StringList{kDate, "X-Priority: 3", "X-Library: Quillet 1.0"}));
  EXPECT_EQ(message_.AttachmentEncoding(), "MIME");
  EXPECT_TRUE(message_.UseNowForDate());
}

// Besides the order, the expected block shows that the From name is quoted while Sender's is not,
// that no Bcc line is written, that a newsgroup containing a blank is quoted and joined with a
// comma and no blank, that MIME-Version follows Content-Type, and that extra headers come last.
TEST_F(MessageHeaders, EveryFieldInItsOrder) {
  message_.From().SetText("Ivan <ivan@example.com>");
  message_.SetSubject("Report");
  message_.Recipients().SetAddressListText("a@example.com, b@example.com");
  message_.CCList().SetAddressListText("c@example.com");
  message_.BccList().SetAddressListText("hidden@example.com");
  message_.NewsGroups() = {"comp.mail", "a b"};
  message_.SetContentType("text/plain");
  message_.SetContentTransferEncoding("8bit");
  message_.Sender().SetText("Desk <desk@example.com>");
  message_.ReplyTo().SetAddressListText("reply@example.com");
  message_.SetOrganization("Example Ltd");
  message_.ReceiptRecipient().SetText("receipt@example.com");
  message_.SetReferences("<1@example.com>");
  message_.SetPriority(TQlMessagePriority::mpHighest);
  message_.ExtraHeaders().SetHeader("X-Mailer", "agent");
  EXPECT_EQ(Build(), (StringList{
                         "From: \"Ivan\" <ivan@example.com>",
                         "Subject: Report",
                         "To: a@example.com, b@example.com",
                         "Cc: c@example.com",
                         "Newsgroups: comp.mail,\"a b\"",
                         "Content-Type: text/plain",
                         "MIME-Version: 1.0",
                         "Content-Transfer-Encoding: 8bit",
                         "Sender: Desk <desk@example.com>",
                         "Reply-To: reply@example.com",
                         "Organization: Example Ltd",
                         "Disposition-Notification-To: receipt@example.com",
                         "References: <1@example.com>",
                         kDate,
                         "X-Priority: 1",
                         "X-Library: Quillet 1.0",
                         "X-Mailer: agent",
                     }));
}

TEST_F(MessageHeaders, PriorityIsItsPositionPlusOne) {
  const std::pair<TQlMessagePriority, const char*> cases[] = {
      {TQlMessagePriority::mpHighest, "X-Priority: 1"}, {TQlMessagePriority::mpHigh, "X-Priority: 2"},
      {TQlMessagePriority::mpNormal, "X-Priority: 3"},  {TQlMessagePriority::mpLow, "X-Priority: 4"},
      {TQlMessagePriority::mpLowest, "X-Priority: 5"}};
  for (const auto& [priority, line] : cases) {
    message_.SetPriority(priority);
    EXPECT_EQ(Build()[1], line);
  }
}

// The header block is built once to check it before connecting and once to
// send it: both must be the same.
TEST_F(MessageHeaders, CharsetParameterIsAddedOnceWhateverTheCalls) {
  // The parameter is written on its own tab-folded line after "text/plain;".
  message_.SetContentType("text/plain");
  message_.SetCharSet("ISO-8859-1");
  const StringList expected = {"Content-Type: text/plain;", "\tcharset=\"ISO-8859-1\"",
                               "MIME-Version: 1.0", kDate, "X-Priority: 3",
                               "X-Library: Quillet 1.0"};
  EXPECT_EQ(Build(), expected);
  // A second build gives the same block, with the parameter still written once.
  EXPECT_EQ(Build(), expected);
  // The parameter appears only in the written block; the stored content type is left as set.
  EXPECT_EQ(message_.ContentType(), "text/plain");
}

// With no content type set, the charset parameter alone becomes the value, and MIME-Version still
// follows it.
TEST_F(MessageHeaders, CharsetAloneIsTheContentType) {
  message_.SetCharSet("ISO-8859-1");
  const StringList lines = Build();
  EXPECT_EQ(lines[0], "Content-Type: charset=\"ISO-8859-1\"");
  EXPECT_EQ(lines[1], "MIME-Version: 1.0");
}

// With UU encoding neither the content type nor the transfer encoding is written, although both
// were set, and the attachment encoding reads "UUE".
TEST_F(MessageHeaders, UuEncodingWritesNoContentHeaders) {
  message_.SetEncoding(TQlMessageEncoding::meUU);
  message_.SetContentType("text/plain");
  message_.SetContentTransferEncoding("8bit");
  EXPECT_EQ(message_.AttachmentEncoding(), "UUE");
  EXPECT_EQ(Build(), (StringList{kDate, "X-Priority: 3", "X-Library: Quillet 1.0"}));
}

// Raw headers come first; SetSubject replaces the raw "Subject: old" where it stands instead of
// adding a line, so the raw list still counts two. The extra "Subject: other" is written as given
// after the generated fields.
TEST_F(MessageHeaders, RawHeadersComeFirstAndAreReplacedInPlace) {
  message_.RawHeaders().Add("X-Custom: 1");
  message_.RawHeaders().Add("Subject: old");
  message_.SetSubject("new");
  message_.ExtraHeaders().Add("Subject: other");
  EXPECT_EQ(Build(), (StringList{"X-Custom: 1", "Subject: new", kDate, "X-Priority: 3",
                                 "X-Library: Quillet 1.0", "Subject: other"}));
  EXPECT_EQ(message_.RawHeaders().Count(), 2);
}

// The inner zone overrides the fixture's. A fixed July date gets Berlin's summer offset +0200;
// once the clock is used, its wall-clock digits stay 16:05:07 and only the offset, +0100 in
// December, follows the new zone.
TEST_F(MessageHeaders, FixedDateUsesItsOwnOffsetUntilNowIsAskedFor) {
  ScopedTimeZone berlin("Europe/Berlin");
  message_.SetDate(EncodeDateTime(2026, 7, 1, 10, 30, 0));
  EXPECT_FALSE(message_.UseNowForDate());
  EXPECT_EQ(Build()[0], "Date: Wed, 1 Jul 2026 10:30:00 +0200");
  message_.SetUseNowForDate(true);
  EXPECT_EQ(Build()[0], "Date: Wed, 9 Dec 2026 16:05:07 +0100");
}

// The handler receives the chosen encoding 'Q' and charset "windows-1251"; replacing the charset
// changes only the label, and the encoded bytes stay as before.
TEST_F(MessageHeaders, InitializeIsoHandlerChangesTheLabel) {
  message_.From().SetText(Utf8ToAnsi("Иван <ivan@example.com>"));
  message_.SetSubject(Utf8ToAnsi("Привет"));
  message_.SetOnInitializeISO([](TTransfer&, char& encoding, std::string& charset) {
    EXPECT_EQ(encoding, 'Q');
    EXPECT_EQ(charset, "windows-1251");
    charset = "KOI8-R";
  });
  const StringList lines = Build();
  EXPECT_EQ(lines[0], "From: =?KOI8-R?Q?=C8=E2=E0=ED?= <ivan@example.com>");
  EXPECT_EQ(lines[1], "Subject: =?KOI8-R?Q?=CF=F0=E8=E2=E5=F2?=");
}

// Every line must fit in 78 columns, and each "=?" must find its closing "?=" on the same line.
TEST_F(MessageHeaders, LongSubjectWithCommasKeepsEveryEncodedWordWhole) {
  message_.SetSubject(Utf8ToAnsi("Отчёт, план, итоги, сроки, бюджет, люди, задачи, риски, планы"));
  for (const std::string& line : Build()) {
    EXPECT_LE(line.size(), 78u) << line;
    size_t start = line.find("=?");
    while (start != std::string::npos) {
      // The charset's '?' and the encoding's '?' are skipped first, because "?Q?=CF" already holds
      // a "?=" that would otherwise look like the end of the word.
      const size_t end = line.find("?=", line.find('?', line.find('?', start + 2) + 1) + 1);
      ASSERT_NE(end, std::string::npos) << "cut inside an encoded word: " << line;
      start = line.find("=?", end + 2);
    }
  }
}

// ResetMessage empties the fields, the extra headers and the body and returns the date to the
// clock, but the encoding stays meUU.
TEST_F(MessageHeaders, ResetEmptiesTheHeaderFields) {
  message_.From().SetText("a@example.com");
  message_.Recipients().SetAddressListText("b@example.com");
  message_.SetSubject("s");
  message_.SetDate(1000);
  message_.ExtraHeaders().Add("X-A: 1");
  message_.Body() = {"line"};
  message_.SetEncoding(TQlMessageEncoding::meUU);
  message_.ResetMessage();
  EXPECT_EQ(Build(), (StringList{kDate, "X-Priority: 3", "X-Library: Quillet 1.0"}));
  EXPECT_TRUE(message_.Body().empty());
  EXPECT_EQ(message_.Encoding(), TQlMessageEncoding::meUU);
}

struct InjectionCase {
  const char* name;
  // Sets up one header value holding a line break; it runs on the fixture's message.
  std::function<void(TQlMessage&)> fill;
};

// Lets gtest print the case name, since a std::function member cannot be printed.
void PrintTo(const InjectionCase& c, std::ostream* out) { *out << c.name; }

// Combines the fixture with parameters so every injection case runs under the same pinned zone,
// locale and clock.
class HeaderInjection : public MessageHeaders, public testing::WithParamInterface<InjectionCase> {};

TEST_P(HeaderInjection, IsRefused) {
  GetParam().fill(message_);
  // Building must throw EQlMessageException; writing the block with the break in place would start
  // a new header.
  EXPECT_THROW(message_.BuildHeaders(), EQlMessageException);
}

INSTANTIATE_TEST_SUITE_P(
    Values, HeaderInjection,
    testing::Values(
        InjectionCase{"FromAddress",
                      [](TQlMessage& m) { m.From().SetAddress("a@example.com\r\nBcc: x@example.com"); }},
        InjectionCase{"RecipientAddress",
                      [](TQlMessage& m) { m.Recipients().Add().SetAddress("a@example.com\nX: 1"); }},
        InjectionCase{"CcAddress", [](TQlMessage& m) { m.CCList().Add().SetAddress("a\rb@example.com"); }},
        InjectionCase{"ReplyToAddress",
                      [](TQlMessage& m) { m.ReplyTo().Add().SetAddress("a@example.com\r\n"); }},
        InjectionCase{"ReceiptAddress",
                      [](TQlMessage& m) { m.ReceiptRecipient().SetAddress("a@example.com\r\nX: 1"); }},
        InjectionCase{"References", [](TQlMessage& m) { m.SetReferences("<1@x>\r\nBcc: x@example.com"); }},
        InjectionCase{"SubjectLineBreakBetweenPlainWords",
                      [](TQlMessage& m) { m.SetSubject("Hi\r\nBcc: x@example.com"); }},
        InjectionCase{"SubjectUnencoded",
                      [](TQlMessage& m) {
                        // A non-ASCII byte followed by a break and a new header name.
                        m.SetSubject("\xCF\r\nX: 1");
                        // The handler sets the encoding to '8', so the subject is written without
                        // encoded words, and the break must still be refused.
                        m.SetOnInitializeISO([](TTransfer&, char& e, std::string&) { e = '8'; });
                      }},
        InjectionCase{"SenderName", [](TQlMessage& m) {
                        // The break is in the display name, while the address set next is valid.
                        m.Sender().SetName("a\r\nX: 1");
                        m.Sender().SetAddress("s@example.com");
                      }},
        InjectionCase{"ContentTypeBareLf", [](TQlMessage& m) { m.SetContentType("text/plain\n\tx"); }},
        InjectionCase{"ContentTypeCrLfAtEnd", [](TQlMessage& m) { m.SetContentType("text/plain\r\n"); }},
        InjectionCase{"NewsGroupsItem", [](TQlMessage& m) { m.NewsGroups() = {"a\r\nX: 1"}; }},
        InjectionCase{"ExtraHeaderLine", [](TQlMessage& m) { m.ExtraHeaders().Add("X-A: 1\r\nX-B: 2"); }},
        InjectionCase{"RawHeaderLine", [](TQlMessage& m) { m.RawHeaders().Add("X-A: 1\rX-B: 2"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A CRLF followed by a blank or tab is a fold and is kept as continuation lines, tab included; a
// bare LF followed by "Bcc: y" is refused, and the message names the header that held it.
TEST_F(MessageHeaders, FoldsInValuesAreAccepted) {
  message_.SetReferences("<1@example.com>\r\n <2@example.com>\r\n\t<3@example.com>");
  const StringList lines = Build();
  EXPECT_EQ(StringList(lines.begin(), lines.begin() + 3),
            (StringList{"References: <1@example.com>", " <2@example.com>", "\t<3@example.com>"}));
  try {
    message_.SetReferences("<1@x>\nBcc: y");
    message_.BuildHeaders();
    FAIL() << "no error";
  } catch (const EQlMessageException& e) {
    EXPECT_EQ(e.Message(), "Line break not allowed in the References header");
  }
}

}  // namespace
}  // namespace quillet
