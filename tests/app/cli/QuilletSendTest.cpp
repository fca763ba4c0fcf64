/*
 * Runs the built quillet-send as a child process against a local aiosmtpd server, then checks the
 * letter the server received, the exit code and standard error. Arguments builds the common
 * command line, with the port and any extra options appended. Environment sets a Russian locale
 * and the password the server accepts. BodyOf cuts a received message at its first blank line so
 * that bodies can be compared. The tests cover conversion to code page 1251 with a UTF-8 fallback,
 * repeated address options, the verbose trace, error texts with their Russian advice line, port
 * checks and usage errors, which exit with 2.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/AiosmtpdServer.h"
#include "support/ScriptedServer.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/TextPatterns.h"

namespace quillet {
namespace {

using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;
using testing::ChildEnvironment;
using testing::ChildResult;
using testing::ReceivedLetter;
using testing::RunChild;
using testing::TempFolder;

// The built program under test; every test here reads only its exit code, its output streams and
// what the server received.
const std::string kProgram = std::string(QUILLET_BIN_DIR) + "/quillet-send";

// A Russian system (ANSI code page 1251) and the server's password.
ChildEnvironment Environment(const std::string& password = "s3cret") {
  // The default password is the one the test server accepts; passing "wrong" makes the login fail.
  return {{{"LC_ALL", "ru_RU.UTF-8"}, {"QUILLET_PASSWORD", password}}};
}

// Under a Russian locale an error's first line says in Russian what to try.
const std::string kRefusedConnection =
    "Сервер отказался от соединения: проверьте имя сервера и номер порта (обычно 25, 465 или "
    "587).\n";
// The advice line shared by both port mistakes: a port that is no number and one outside 1 to
// 65535.
const std::string kPortAdvice = "Порт должен быть числом от 1 до 65535: исправьте поле «Порт».\n";

// The port value is at index 3 and the --to value at index 9; tests overwrite those positions
// directly, so this order must stay.
std::vector<std::string> Arguments(uint16_t port, std::vector<std::string> more = {}) {
  std::vector<std::string> arguments = {"--server", "127.0.0.1", "--port", std::to_string(port),
                                        "--login", "quillet", "--from", "a@example.ru",
                                        "--to", "b@example.ru"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Skips the CR LF CR LF that ends the headers, so "Subject: x\r\n\r\nHi\r\n" gives "Hi\r\n"; with
// no blank line it returns "<no body>", which no expected body matches.
std::string BodyOf(const std::string& data) {
  const auto end = data.find("\r\n\r\n");
  return end == std::string::npos ? "<no body>" : data.substr(end + 4);
}

// A body file mixing LF and CR LF line ends and lines that start with a dot, a named sender, and
// two recipients in one --to value.
TEST(QuilletSend, DeliversACyrillicLetterToARealServer) {
  AiosmtpdServer server;
  TempFolder folder;
  // UTF-8: "Привет, мир!", ".", ".точка", "", "конец"; LF and CR LF line ends.
  folder.Write("letter.txt",
               "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80!\n"
               ".\r\n"
               ".\xD1\x82\xD0\xBE\xD1\x87\xD0\xBA\xD0\xB0\n"
               "\n"
               "\xD0\xBA\xD0\xBE\xD0\xBD\xD0\xB5\xD1\x86\n");
  const std::string sender = "\xD0\x92\xD0\xB0\xD1\x81\xD1\x8F <vasya@example.ru>";  // Вася
  const std::string subject = "\xD0\xA2\xD0\xB5\xD0\xBC\xD0\xB0 & \xE2\x84\x96" "1";  // Тема & №1
  const ChildResult run = RunChild(
      kProgram,
      {"--server", "127.0.0.1", "--port", std::to_string(server.Port()), "--login", "quillet",
       "--from", sender, "--to", "petr@example.ru, olga@example.ru", "--subject", subject,
       "--body", folder.File("letter.txt")},
      Environment());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");

  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  const ReceivedLetter& letter = letters[0];
  EXPECT_EQ(letter.login, "quillet");
  EXPECT_EQ(letter.mailFrom, "vasya@example.ru");
  // The single --to value is split at its comma into two envelope recipients.
  EXPECT_EQ(letter.recipients, (StringList{"petr@example.ru", "olga@example.ru"}));
  EXPECT_EQ(letter.Header("From"), sender);
  EXPECT_EQ(letter.Header("Subject"), subject);
  EXPECT_EQ(letter.Header("To"), "petr@example.ru, olga@example.ru");
  EXPECT_EQ(letter.Header("MIME-Version"), "1.0");
  // All the text fits code page 1251, so the letter is declared as windows-1251.
  EXPECT_TRUE(testing::MatchesWhole(letter.Header("Content-Type"), "text/plain;\\s*charset=\"windows-1251\""))
      << letter.Header("Content-Type");
  // The body is sent as 8bit.
  EXPECT_EQ(letter.Header("Content-Transfer-Encoding"), "8bit");
  // The Message-ID is 32 hexadecimal digits at the sender's domain.
  EXPECT_TRUE(testing::MatchesWhole(letter.Header("Message-ID"), "<[0-9a-f]{32}@example\\.ru>"));
  // The Date header has the form "Mon, 1 Jan 2024 12:00:00 +0300".
  EXPECT_TRUE(testing::MatchesWhole(letter.Header("Date"),
                                    "\\w{3}, \\d{1,2} \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}"))
      << letter.Header("Date");
  // The same lines in code page 1251, dots as written.
  EXPECT_EQ(BodyOf(letter.data),
            "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!\r\n"
            ".\r\n"
            ".\xF2\xEE\xF7\xEA\xE0\r\n"
            "\r\n"
            "\xEA\xEE\xED\xE5\xF6\r\n");
}

// Each address option may be repeated, its lists adding up; the blind
// copies are in the envelope and nowhere in the letter.
TEST(QuilletSend, CopiesBlindCopiesAndReplyToFromRepeatedOptions) {
  AiosmtpdServer server;
  // Repeated --to, --cc and --bcc options add up; the empty --bcc= adds no recipient.
  const ChildResult run = RunChild(
      kProgram,
      Arguments(server.Port(), {"--to", "c@example.ru", "--cc", "Anna <anna@example.ru>",
                                "--cc=olga@example.ru", "--bcc", "hidden@example.org", "--bcc=",
                                "--reply-to", "desk@example.ru"}),
      Environment(), "x");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  const ReceivedLetter& letter = letters[0];
  // Envelope order: --to addresses first, then --cc, then --bcc, and each takes only the address
  // part of a named entry.
  EXPECT_EQ(letter.recipients, (StringList{"b@example.ru", "c@example.ru", "anna@example.ru",
                                           "olga@example.ru", "hidden@example.org"}));
  EXPECT_EQ(letter.DefaultHeader("To"), "b@example.ru, c@example.ru");
  EXPECT_EQ(letter.DefaultHeader("Cc"), "Anna <anna@example.ru>, olga@example.ru");
  EXPECT_EQ(letter.DefaultHeader("Reply-To"), "desk@example.ru");
  EXPECT_EQ(letter.DefaultHeader("Bcc"), "<none>");
  // The blind copy's address appears nowhere in the data the server received.
  EXPECT_EQ(letter.data.find("hidden"), std::string::npos) << letter.data;
}

TEST(QuilletSend, TextOutsideTheCodePageArrivesWholeInUtf8) {
  AiosmtpdServer server;
  // Cyrillic text, an emoji and Japanese: the last two fall outside code page 1251.
  const std::string subject = "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82 \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC";  // Тест 😀 日本
  const ChildResult run = RunChild(kProgram, Arguments(server.Port(), {"--subject", subject}),
                                   Environment(), subject + "\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  // Because the text does not fit code page 1251, the subject and the body both arrive whole in
  // UTF-8.
  EXPECT_EQ(letters[0].DefaultHeader("Subject"), subject);
  EXPECT_EQ(BodyOf(letters[0].data), subject + "\r\n");
}

TEST(QuilletSend, TheByteOrderMarkOfABodyFileIsNoPartOfTheLetter) {
  AiosmtpdServer server;
  TempFolder folder;
  // The file starts with the UTF-8 byte order mark EF BB BF.
  folder.Write("letter.txt", "\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n");  // Привет
  const ChildResult run = RunChild(
      kProgram, Arguments(server.Port(), {"--body", folder.File("letter.txt")}), Environment());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  // The letter still fits code page 1251, so it goes as before.
  EXPECT_EQ(BodyOf(letters[0].data), "\xCF\xF0\xE8\xE2\xE5\xF2\r\n");
}

TEST(QuilletSend, ABodyThatIsNotUtf8IsRefusedBeforeConnecting) {
  // The body is Cyrillic in code page 1251 bytes, which is not valid UTF-8; the port is an unused
  // one.
  const ChildResult run = RunChild(kProgram, Arguments(testing::UnusedLoopbackPort()), Environment(),
                                   "\xCF\xF0\xE8\xE2\xE5\xF2\n");  // code page 1251
  EXPECT_EQ(run.exitCode, 1);
  // The refusal is the whole error text, with no connection error after it.
  EXPECT_EQ(run.err, "The letter's text is not UTF-8 text; nothing was sent.\n");
}

TEST(QuilletSend, ReadsTheBodyFromStandardInputAndTracesWithoutTheSecrets) {
  AiosmtpdServer server;
  // The last line of the standard input body has no line feed.
  const ChildResult run = RunChild(kProgram, Arguments(server.Port(), {"--verbose"}),
                                   Environment(), "line one\nline two");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  // A line end is added to the last line, and every line ends in CR LF.
  EXPECT_EQ(BodyOf(letters[0].data), "line one\r\nline two\r\n");
  EXPECT_NE(run.err.find("C: AUTH LOGIN\n"), std::string::npos) << run.err;
  // The login lines are traced as *** in place of the credentials.
  EXPECT_NE(run.err.find("C: ***\n"), std::string::npos);
  EXPECT_NE(run.err.find("S: 250 Message accepted for delivery\n"), std::string::npos);
  // The body's lines appear in the trace.
  EXPECT_NE(run.err.find("C: line two\n"), std::string::npos);
  EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
  EXPECT_EQ(run.err.find("czNjcmV0"), std::string::npos);  // the password in Base64
}

TEST(QuilletSend, ARefusedConnectionShowsTheSocketErrorWithoutASecondPeriod) {
  const ChildResult run = RunChild(kProgram, Arguments(testing::UnusedLoopbackPort()), Environment(), "x");
  EXPECT_EQ(run.exitCode, 1);
  // Every error ends in one line feed; line ends inside it are line feeds too.
  EXPECT_EQ(run.err, kRefusedConnection + "Socket Error # 10061\nConnection refused.\n");
  EXPECT_EQ(run.out, "");
}

TEST(QuilletSend, AWrongPasswordShowsTheServersReply) {
  AiosmtpdServer server;
  const ChildResult run = RunChild(kProgram, Arguments(server.Port()), Environment("wrong"), "x");
  EXPECT_EQ(run.exitCode, 1);
  // The reply's text ends in a line break, so no period is added; CR LF becomes LF.
  EXPECT_EQ(run.err,
            "Сервер не принял логин или пароль: проверьте их и попробуйте снова.\n"
            "5.7.8 Authentication credentials invalid\n");
  // No letter was delivered after the refused login.
  EXPECT_TRUE(server.Letters(0).empty());
}

TEST(QuilletSend, ARefusedRecipientShowsTheServersReplyAndNothingIsDelivered) {
  AiosmtpdOptions options;
  options.refusedRecipients = {"nobody@example.ru"};
  AiosmtpdServer server(options);
  std::vector<std::string> arguments = Arguments(server.Port());
  // Index 9 is the --to value, so the only recipient is the one the server refuses.
  arguments[9] = "nobody@example.ru";
  const ChildResult run = RunChild(kProgram, arguments, Environment(), "x");
  EXPECT_EQ(run.exitCode, 1);
  const std::string advice = "Сервер не принял адрес получателя: проверьте поле «Кому».\n";
  EXPECT_EQ(run.err.substr(0, advice.size()), advice) << run.err;
  // The error ends with the refused address and the server's reply.
  EXPECT_TRUE(run.err.ends_with("Recipient <nobody@example.ru> refused: 550 5.1.1 No such user here\n")) << run.err;
  EXPECT_TRUE(server.Letters(0).empty());
}

TEST(QuilletSend, APortTextThatIsNoNumberGetsAPeriod) {
  std::vector<std::string> arguments = Arguments(25);
  // Index 3 is the --port value.
  arguments[3] = "abc";
  const ChildResult run = RunChild(kProgram, arguments, Environment(), "x");
  EXPECT_EQ(run.exitCode, 1);
  // The parse error gets the closing period that its own text lacks.
  EXPECT_EQ(run.err, kPortAdvice + "'abc' is not a valid integer value.\n");
}

TEST(QuilletSend, AMissingBodyFileIsReported) {
  TempFolder folder;
  // The body file is never created; the port is never used here, since the file error is the whole
  // error text.
  const ChildResult run = RunChild(
      kProgram, Arguments(25, {"--body", folder.File("none.txt")}), Environment());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "Файл не удалось прочитать: проверьте, что он есть и что у вас есть право его "
            "читать.\nCannot open file \"" + folder.File("none.txt") +
                "\". No such file or directory.\n");
}

TEST(QuilletSend, APortOutsideTheTcpRangeIsRefusedBeforeConnecting) {
  std::vector<std::string> arguments = Arguments(25);
  // 70000 is above 65535, the largest TCP port.
  arguments[3] = "70000";
  const ChildResult run = RunChild(kProgram, arguments, Environment(), "x");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, kPortAdvice + "Port 70000 is not a TCP port: use 1 to 65535.\n");
}

// Under any other locale the error is its exact text alone.
TEST(QuilletSend, OutsideARussianLocaleTheErrorIsTheExactTextAlone) {
  // LC_ALL=C overrides LANG, so the messages are not Russian even though LANG asks for Russian.
  const ChildEnvironment english{{{"LC_ALL", "C"}, {"LANG", "ru_RU.UTF-8"},
                                  {"QUILLET_PASSWORD", "s3cret"}}};
  const ChildResult refused =
      RunChild(kProgram, Arguments(testing::UnusedLoopbackPort()), english, "x");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "Socket Error # 10061\nConnection refused.\n");

  std::vector<std::string> arguments = Arguments(25);
  arguments[3] = "abc";
  const ChildResult port = RunChild(kProgram, arguments, english, "x");
  EXPECT_EQ(port.exitCode, 1);
  EXPECT_EQ(port.err, "'abc' is not a valid integer value.\n");
}

// Only the language of messages counts: LANG alone may ask for Russian.
TEST(QuilletSend, LangAloneAsksForTheRussianLine) {
  // With LC_ALL and LC_MESSAGES removed from the environment, LANG alone sets the language of
  // messages.
  const ChildEnvironment russian{{{"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt},
                                  {"LANG", "ru_RU.UTF-8"}, {"QUILLET_PASSWORD", "s3cret"}}};
  const ChildResult run = RunChild(kProgram, Arguments(testing::UnusedLoopbackPort()), russian, "x");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, kRefusedConnection + "Socket Error # 10061\nConnection refused.\n");
}

TEST(QuilletSend, TheHelpNamesTheClearTextPasswordOption) {
  // --help prints the usage to standard output and exits 0.
  const ChildResult run = RunChild(kProgram, {"--help"}, Environment());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("[--allow-plain-password]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Without --login no login is attempted."), std::string::npos);
}

TEST(QuilletSend, WithoutALoginNoLoginIsAttempted) {
  AiosmtpdServer server;
  // --allow-plain-password is added here, and the --login pair is removed below.
  std::vector<std::string> arguments = Arguments(server.Port(), {"--allow-plain-password"});
  const auto login = std::find(arguments.begin(), arguments.end(), "--login");
  ASSERT_NE(login, arguments.end());
  arguments.erase(login, login + 2);
  // The wrong password would fail any login, so a delivered letter shows that no login was tried.
  const ChildResult run = RunChild(kProgram, arguments, Environment("wrong"), "x");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  // The server recorded an empty login.
  EXPECT_EQ(letters[0].login, "");
}

// The name becomes the test name's suffix through the lambda in INSTANTIATE_TEST_SUITE_P.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
};

class QuilletSendUsage : public ::testing::TestWithParam<UsageCase> {};

// Each mistake prints the usage on standard error, nothing on standard output, and exits 2.
TEST_P(QuilletSendUsage, PrintsTheUsageAndExitsWith2) {
  const ChildResult run = RunChild(kProgram, GetParam().arguments, Environment());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("usage: quillet-send [--server HOST]"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

// The cases: no arguments at all, no recipient, an empty server, --to with no value, and the
// unknown option --password.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, QuilletSendUsage,
    ::testing::Values(UsageCase{"NoArguments", {}},
                      UsageCase{"NoRecipient", {"--server", "h", "--from", "a@x"}},
                      UsageCase{"EmptyServer", {"--server", "", "--from", "a@x", "--to", "b@y"}},
                      UsageCase{"ValueMissing", {"--server", "h", "--from", "a@x", "--to"}},
                      UsageCase{"UnknownOption",
                                {"--server", "h", "--from", "a@x", "--to", "b@y", "--password", "p"}}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet
