// A body file read again as the letter is sent, to a real SMTP server
// (aiosmtpd): the letter and its announced SIZE are exactly the file's text;
// a file changed while it is sent delivers nothing.

#include <gtest/gtest.h>

#include <functional>

#include "app/letter/BodyFile.h"
#include "app/letter/SendRoad.h"
#include "platform/Errors.h"
#include "platform/SystemLocale.h"
#include "smtp/SMTP.h"
#include "support/AiosmtpdServer.h"
#include "support/SendHelpers.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::AiosmtpdServer;
using testing::TempFolder;

// Lines of 60 bytes, now and then one with a leading dot, a few hundred KB in all.
std::string LongText() {
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    text += (i % 100 == 0 ? "." : "") + std::string(59, static_cast<char>('a' + i % 26)) + "\n";
  }
  return text;
}

class BodyFileDelivery : public ::testing::Test {
 protected:
  BodyFileDelivery() { client_.SetHeloName("client.test"); }

  LetterForm Form(const AiosmtpdServer& server, const std::string& bodyFile) {
    LetterForm form = testing::LoopbackLetterForm(server.Port());
    form.login = "quillet";
    form.password = "s3cret";
    form.lines.clear();
    EXPECT_EQ(ReadBodyFile(bodyFile, {}, form.text), 0);
    return form;
  }

  ScopedSystemLocale russian_{"ru_RU.UTF-8"};
  TempFolder folder_;
  TQlSMTP client_;
};

TEST_F(BodyFileDelivery, TheLetterAndItsSizeAreTheFilesText) {
  AiosmtpdServer server;
  const std::string text = LongText();
  folder_.Write("body.txt", text);
  SendLetter(client_, Form(server, folder_.File("body.txt")));
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  const std::string& data = letters[0].data;
  std::string wire;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    wire += text.substr(start, end - start) + "\r\n";
  }
  EXPECT_EQ(data.substr(data.find("\r\n\r\n") + 4), wire);
  EXPECT_EQ(letters[0].mailOptions, (StringList{"SIZE=" + std::to_string(data.size())}));
}

TEST_F(BodyFileDelivery, AFileChangedWhileSentDeliversNothing) {
  AiosmtpdServer server;
  folder_.Write("body.txt", LongText());
  LetterForm form = Form(server, folder_.File("body.txt"));
  // On the first block of the letter's data that leaves.
  client_.SetOnWork([this, done = false](TQlComponent&, TWorkMode mode, int64_t) mutable {
    if (mode != TWorkMode::wmWrite || done) return;
    done = true;
    folder_.Write("body.txt", "another letter\n");
  });
  try {
    SendLetter(client_, std::move(form));
    FAIL() << "sent";
  } catch (const EStreamError& error) {
    EXPECT_NE(error.Message().find("body.txt\" changed while the letter was sent"),
              std::string::npos)
        << error.Message();
  }
  client_.SetOnWork(nullptr);
  // Nothing arrived: the next letter is the server's only one.
  folder_.Write("next.txt", "next\n");
  SendLetter(client_, Form(server, folder_.File("next.txt")));
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_NE(letters[0].data.find("\r\n\r\nnext\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quillet
