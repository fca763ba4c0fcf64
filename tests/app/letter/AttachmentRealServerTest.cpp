// Letters with files sent to a real SMTP server (aiosmtpd) and read back by
// Python's email package; a file that changes or goes while it is sent, and a
// letter larger than the server takes, deliver nothing.

#include <gtest/gtest.h>

#include <cstdio>

#include "app/letter/Attachment.h"
#include "app/letter/SendRoad.h"
#include "platform/Errors.h"
#include "platform/SystemLocale.h"
#include "smtp/SMTP.h"
#include "smtp/SizeExtension.h"
#include "support/AiosmtpdServer.h"
#include "support/MimeReading.h"
#include "support/ScriptedServer.h"
#include "support/SendHelpers.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;
using testing::ReadMessage;
using testing::ReadMessageParts;
using testing::TempFolder;

// Builds repeatable binary data where byte i is (i*131 + seed) xor (i>>7), cut to char. For size 3
// and seed 1 this gives bytes 1, 132 and 7 (263 cut to a byte). Different seeds give different
// contents at one size.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) ^ (i >> 7));
  return bytes;
}

class AttachmentDelivery : public ::testing::Test {
 protected:
  // The HELO name is set once and serves every send the test makes.
  AttachmentDelivery() { client_.SetHeloName("client.test"); }

  LetterForm Form(const AiosmtpdServer& server) {
    LetterForm form = testing::LoopbackLetterForm(server.Port());
    form.login = "quillet";
    form.password = "s3cret";
    form.lines = {"Добрый день,", "файлы во вложении."};
    return form;
  }

  // On the first block of the letter's data that leaves, does the change.
  void OnFirstWrite(std::function<void()> change) {
    // done is captured by value in a mutable lambda, so the change runs on the first write event
    // only. Later blocks and other work modes pass by.
    client_.SetOnWork([this, change, done = false](TQlComponent&, TWorkMode mode, int64_t) mutable {
      if (mode != TWorkMode::wmWrite || done) return;
      done = true;
      change();
    });
  }

  // A plain letter sent after the failed one is the only letter the server has.
  void ExpectOnlyTheNextLetterArrives(AiosmtpdServer& server) {
    // Removes the hook so nothing is changed during the follow-up letter.
    client_.SetOnWork(nullptr);
    LetterForm plain = Form(server);
    plain.subject = "after";
    SendLetter(client_, plain);
    const auto letters = server.Letters(1);
    ASSERT_EQ(letters.size(), 1u);
    // The server's first letter must be the follow-up, so the failed send left nothing that counts
    // as delivered.
    EXPECT_EQ(letters[0].Header("Subject"), "after");
  }

  // The system locale stays Russian UTF-8 for the fixture's whole life. Under it the body is
  // expected to go out as windows-1251.
  ScopedSystemLocale russian_{"ru_RU.UTF-8"};
  TempFolder folder_;
  TQlSMTP client_;
};

TEST_F(AttachmentDelivery, FilesArriveExactlyUnderTheirNames) {
  AiosmtpdServer server;
  const std::string scan = Pattern(150000, 1);
  // The file name holds Cyrillic, blanks and "№". The same file attached twice must arrive twice
  // with equal bytes, and the empty file must arrive as an empty part.
  folder_.Write("Скан договора №5.pdf", "%PDF-1.4\n" + scan);
  folder_.Write("empty.dat", "");
  LetterForm form = Form(server);
  form.attachments = {folder_.File("Скан договора №5.pdf"), folder_.File("empty.dat"),
                      folder_.File("Скан договора №5.pdf")};
  SendLetter(client_, form);
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  const ReadMessage read = ReadMessageParts(letters[0].data);
  EXPECT_EQ(read.text, "Добрый день,\nфайлы во вложении.\n");
  EXPECT_EQ(read.charset, "windows-1251");
  ASSERT_EQ(read.attachments.size(), 3u);
  EXPECT_EQ(read.attachments[0].fileName, "Скан договора №5.pdf");
  EXPECT_EQ(read.attachments[0].contentType, "application/pdf");
  EXPECT_TRUE(read.attachments[0].bytes == "%PDF-1.4\n" + scan);
  EXPECT_EQ(read.attachments[1].fileName, "empty.dat");
  EXPECT_EQ(read.attachments[1].bytes, "");
  EXPECT_TRUE(read.attachments[2].bytes == read.attachments[0].bytes);
  EXPECT_EQ(read.DefectsBeyondNameFallback(), StringList{});
  // MAIL FROM must carry BODY=8BITMIME and a SIZE equal to the exact byte count received.
  EXPECT_EQ(letters[0].mailOptions,
            (StringList{"BODY=8BITMIME", "SIZE=" + std::to_string(letters[0].data.size())}));
}

// Python's email decodes each text file by the charset it declares.
TEST_F(AttachmentDelivery, TextFilesArriveReadableInTheirCharsets) {
  AiosmtpdServer server;
  folder_.Write("ascii.txt", "plain\n");
  folder_.Write("utf8.txt", "Привет\n");
  folder_.Write("cp1251.txt", "\xCF\xF0\xE8\xE2\xE5\xF2\n");
  LetterForm form = Form(server);
  form.attachments = {folder_.File("ascii.txt"), folder_.File("utf8.txt"),
                      folder_.File("cp1251.txt")};
  SendLetter(client_, form);
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  const ReadMessage read = ReadMessageParts(letters[0].data);
  ASSERT_EQ(read.attachments.size(), 3u);
  // Each file's declared charset follows its contents: pure ASCII, valid UTF-8, or otherwise
  // windows-1251. Each must decode to the text shown.
  const std::pair<const char*, const char*> expected[] = {
      {"us-ascii", "plain\n"}, {"utf-8", "Привет\n"}, {"windows-1251", "Привет\n"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.attachments[i].contentType, "text/plain") << i;
    EXPECT_EQ(read.attachments[i].charset, expected[i].first) << i;
    EXPECT_EQ(read.attachments[i].text, expected[i].second) << i;
  }
  EXPECT_EQ(read.DefectsBeyondNameFallback(), StringList{});
}

TEST_F(AttachmentDelivery, FileChangedWhileSentDeliversNothing) {
  AiosmtpdServer server;
  folder_.Write("big.bin", Pattern(1000000, 2));
  LetterForm form = Form(server);
  form.attachments = {folder_.File("big.bin")};
  // The file is rewritten one byte longer as soon as data starts leaving, and the error must name
  // it as changed.
  OnFirstWrite([&] { folder_.Write("big.bin", Pattern(1000001, 3)); });
  try {
    SendLetter(client_, form);
    FAIL() << "sent";
  } catch (const EQlAttachmentError& error) {
    EXPECT_NE(error.Message().find("big.bin\" changed"), std::string::npos) << error.Message();
  }
  ExpectOnlyTheNextLetterArrives(server);
}

TEST_F(AttachmentDelivery, FileRemovedWhileSentDeliversNothing) {
  AiosmtpdServer server;
  folder_.Write("first.bin", Pattern(300000, 4));
  folder_.Write("second.bin", Pattern(1000, 5));
  LetterForm form = Form(server);
  form.attachments = {folder_.File("first.bin"), folder_.File("second.bin")};
  // second.bin is removed while the larger first.bin is going out, before its own turn comes.
  OnFirstWrite([&] { std::remove(folder_.File("second.bin").c_str()); });
  try {
    SendLetter(client_, form);
    FAIL() << "sent";
  } catch (const EQlAttachmentError& error) {
    EXPECT_NE(error.Message().find("second.bin\" was removed"), std::string::npos)
        << error.Message();
  }
  ExpectOnlyTheNextLetterArrives(server);
}

// The window's Cancel in the middle of a file: the connection ends without
// the final dot.
TEST_F(AttachmentDelivery, SendCancelledWhileAFileIsWrittenDeliversNothing) {
  AiosmtpdServer server;
  folder_.Write("big.bin", Pattern(2000000, 8));
  LetterForm form = Form(server);
  form.attachments = {folder_.File("big.bin")};
  // Calling Abort from inside the work hook stands for the window's Cancel. Any EQlException is
  // accepted here.
  OnFirstWrite([&] { client_.Abort(); });
  EXPECT_THROW(SendLetter(client_, form), EQlException);
  ExpectOnlyTheNextLetterArrives(server);
}

TEST_F(AttachmentDelivery, LetterLargerThanTheServerTakesIsRefused) {
  AiosmtpdOptions options;
  // The server takes at most 100000 bytes, and the 200000-byte file pushes the letter past that.
  // The error states the limit both in MB and in bytes.
  options.dataSizeLimit = 100000;
  AiosmtpdServer server(options);
  folder_.Write("big.bin", Pattern(200000, 6));
  LetterForm form = Form(server);
  form.attachments = {folder_.File("big.bin")};
  try {
    SendLetter(client_, form);
    FAIL() << "sent";
  } catch (const EQlMessageTooLarge& error) {
    EXPECT_NE(error.Message().find("0.1 MB (100000 bytes)"), std::string::npos) << error.Message();
  }
  ExpectOnlyTheNextLetterArrives(server);
}

TEST_F(AttachmentDelivery, MissingFileIsRefusedBeforeConnecting) {
  // Nothing listens on this port. An EQlAttachmentError therefore shows the missing file is found
  // before any connection. LetterSize refuses the same form.
  LetterForm form = testing::LoopbackLetterForm(testing::UnusedLoopbackPort());
  form.attachments = {folder_.File("gone.pdf")};
  EXPECT_THROW(SendLetter(client_, form), EQlAttachmentError);
  EXPECT_THROW(LetterSize(form), EQlAttachmentError);
}

TEST_F(AttachmentDelivery, LetterSizeIsTheSizeSent) {
  AiosmtpdServer server;
  folder_.Write("a.bin", Pattern(5000, 7));
  LetterForm form = Form(server);
  form.attachments = {folder_.File("a.bin")};
  // LetterSize works on the form without sending, and must equal the byte count the server
  // receives.
  const uint64_t size = LetterSize(form);
  SendLetter(client_, form);
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_EQ(size, letters[0].data.size());
}

}  // namespace
}  // namespace quillet
