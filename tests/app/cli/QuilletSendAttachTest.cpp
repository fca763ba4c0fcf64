// quillet-send --attach: files in the order given, under their own names, read
// back exactly from a real server; bad files refused before anything is sent.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/AiosmtpdServer.h"
#include "support/ChildProcess.h"
#include "support/MimeReading.h"
#include "support/TempFolder.h"
#include "support/TextPatterns.h"

namespace quillet {
namespace {

using testing::AiosmtpdServer;
using testing::ChildEnvironment;
using testing::ChildResult;
using testing::ReadMessage;
using testing::ReadMessageParts;
using testing::RunChild;
using testing::TempFolder;

const std::string kProgram = std::string(QUILLET_BIN_DIR) + "/quillet-send";

ChildEnvironment Environment() {
  return {{{"LC_ALL", "ru_RU.UTF-8"}, {"QUILLET_PASSWORD", "s3cret"}}};
}

ChildResult Send(const AiosmtpdServer& server, std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--server", "127.0.0.1", "--port",
                                        std::to_string(server.Port()), "--login", "quillet",
                                        "--from", "a@example.ru", "--to", "b@example.ru"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return RunChild(kProgram, arguments, Environment(), "Текст письма\n");
}

TEST(QuilletSendAttach, FilesArriveInOrderUnderTheirNames) {
  AiosmtpdServer server;
  TempFolder folder;
  std::string binary(70000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37 + 11);
  folder.Write("Отчёт; \"итог\" 😀.bin", binary);
  folder.Write("note.txt", "short\n");
  const ChildResult run = Send(server, {"--attach", folder.File("Отчёт; \"итог\" 😀.bin"),
                                        "--attach=" + folder.File("note.txt"), "--verbose"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The trace shows the part headers, not the Base64 lines.
  EXPECT_NE(run.err.find("C: Content-Transfer-Encoding: base64"), std::string::npos);
  EXPECT_LT(run.err.size(), 20000u);
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  const ReadMessage read = ReadMessageParts(letters[0].data);
  EXPECT_EQ(read.text, "Текст письма\n");
  ASSERT_EQ(read.attachments.size(), 2u);
  EXPECT_EQ(read.attachments[0].fileName, "Отчёт; \"итог\" 😀.bin");
  EXPECT_TRUE(read.attachments[0].bytes == binary);
  EXPECT_EQ(read.attachments[1].fileName, "note.txt");
  EXPECT_EQ(read.attachments[1].contentType, "text/plain");
  EXPECT_EQ(read.attachments[1].charset, "us-ascii");
  EXPECT_EQ(read.attachments[1].bytes, "short\n");
  EXPECT_EQ(read.DefectsBeyondNameFallback(), StringList{});
}

// Each fails at once with the file named, and no letter reaches the server.
TEST(QuilletSendAttach, BadFilesAreRefusedBeforeSending) {
  AiosmtpdServer server;
  TempFolder folder;
  ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);
  for (const std::string& path :
       {folder.File("missing.pdf"), folder.Path(), folder.File("pipe"), std::string("/dev/zero")}) {
    const ChildResult run = Send(server, {"--attach", path});
    EXPECT_EQ(run.exitCode, 1) << path << ": " << run.err;
    EXPECT_NE(run.err.find("\"" + path + "\""), std::string::npos) << run.err;
  }
  folder.Write("good.txt", "ok");
  ASSERT_EQ(Send(server, {"--attach", folder.File("good.txt")}).exitCode, 0);
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_EQ(ReadMessageParts(letters[0].data).attachments.size(), 1u);
}

// A body file is read again from disk as it is sent, never held whole; the
// letter is the one its text on the standard input gives, byte for byte.
TEST(QuilletSendAttach, ABodyFileReadAgainAsItIsSentIsTheLetterOfItsText) {
  struct Row {
    std::string text;
    std::string arrived;  // a piece of what the server gets
  };
  const Row rows[] = {
      {"Привет 😀\n.точка\nFrom me\n" + std::string(1200, 'x') + "\nend", "\r\n=46rom me\r\n"},
      {"plain\r\n.dot\r\n\r\nlast\n", "\r\nplain\r\n.dot\r\n\r\nlast\r\n"},
  };
  for (const auto& [text, arrived] : rows) {
    AiosmtpdServer server;
    TempFolder folder;
    folder.Write("letter.txt", text);
    ASSERT_EQ(Send(server, {"--body", folder.File("letter.txt")}).exitCode, 0);
    std::vector<std::string> arguments = {"--server", "127.0.0.1", "--port",
                                          std::to_string(server.Port()), "--login", "quillet",
                                          "--from", "a@example.ru", "--to", "b@example.ru"};
    ASSERT_EQ(RunChild(kProgram, arguments, Environment(), text).exitCode, 0);
    const auto letters = server.Letters(2);
    ASSERT_EQ(letters.size(), 2u);
    const std::string varying = "(Date|Message-ID): [^\r]*";
    EXPECT_EQ(testing::ReplaceAll(letters[0].data, varying, "$1: X"),
              testing::ReplaceAll(letters[1].data, varying, "$1: X"));
    EXPECT_NE(letters[0].data.find(arrived), std::string::npos) << letters[0].data;
  }
}

// The same letter as before files could travel with it, byte for byte (as
// the program wrote it then; the date and the Message-ID masked).
TEST(QuilletSendAttach, LetterWithoutFilesIsTheLetterOfBefore) {
  AiosmtpdServer server;
  TempFolder folder;
  folder.Write("letter.txt", "Привет, мир!\n.\n.точка\n");
  const ChildResult run =
      RunChild(kProgram,
               {"--server", "127.0.0.1", "--port", std::to_string(server.Port()), "--login",
                "quillet", "--from", "Вася <vasya@example.ru>", "--to", "b@example.ru",
                "--subject", "Проверка №1", "--body", folder.File("letter.txt")},
               Environment());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  const std::string masked = testing::ReplaceAll(letters[0].data, "(Date|Message-ID): [^\r]*", "$1: X");
  EXPECT_EQ(masked,
            "From: =?windows-1251?Q?=C2=E0=F1=FF?= <vasya@example.ru>\r\n"
            "Subject: =?windows-1251?Q?=CF=F0=EE=E2=E5=F0=EA=E0_=B91?=\r\n"
            "To: b@example.ru\r\n"
            "Content-Type: text/plain;\r\n\tcharset=\"windows-1251\"\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Transfer-Encoding: 8bit\r\n"
            "Date: X\r\n"
            "X-Priority: 3\r\n"
            "X-Library: Quillet 1.0\r\n"
            "Message-ID: X\r\n"
            "\r\n"
            "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!\r\n"
            ".\r\n"
            ".\xF2\xEE\xF7\xEA\xE0\r\n");
}

}  // namespace
}  // namespace quillet
