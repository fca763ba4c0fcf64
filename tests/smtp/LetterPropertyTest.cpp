// Random Unicode letters through the header block and the message writer:
// every text decodes back to what went in, no line is longer than 998 bytes,
// and a 7bit body holds no 8-bit byte.

#include <gtest/gtest.h>

#include <random>

#include "mail/BodyTransfer.h"
#include "smtp/MessageClient.h"
#include "support/MailDecoding.h"
#include "support/MemoryIOHandler.h"

namespace quillet {
namespace {

using testing::BlankBetweenWords;

const std::vector<std::string> kCharacters = {
    "a", "Z", "7", ".", "=", "?", "_", ",", "\"", "(",
    "\xD0\x96", "\xD1\x91", "\xC3\xA9", "\xCE\xB1",          // Ж ё é α
    "\xE6\x97\xA5", "\xE2\x82\xAC", "\xEF\xBC\x81",          // 日 € ！
    "\xF0\x9F\x98\x80", "\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA"};  // 😀 🇷🇺

class RandomLetters : public ::testing::Test {
 protected:
  std::string Word(int maxLength) {
    std::string word;
    for (int i = Between(1, maxLength); i > 0; --i) word += kCharacters[Between(0, kCharacters.size() - 1)];
    return word;
  }

  // Words joined by single blanks: the shape of typed text.
  std::string Text(int words, int maxWordLength) {
    std::string text = Word(maxWordLength);
    for (int i = Between(0, words); i > 0; --i) text += " " + Word(maxWordLength);
    return text;
  }

  int Between(size_t low, size_t high) {
    return static_cast<int>(std::uniform_int_distribution<size_t>(low, high)(random_));
  }

  std::mt19937 random_{20261212};
};

void UseUtf8(TQlMessage& message) {
  message.SetOnInitializeISO([](TTransfer& transfer, char& letter, std::string& charset) {
    transfer = TTransfer::bit8;
    letter = 'B';
    charset = "UTF-8";
  });
}

// The value of a header, its continuation lines joined back (CR LF kept).
std::string FoldedValue(const StringList& lines, const std::string& name) {
  std::string value;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with(name + ": ")) continue;
    value = lines[i].substr(name.size() + 2);
    for (size_t k = i + 1; k < lines.size() && (lines[k][0] == ' ' || lines[k][0] == '\t'); ++k) {
      value += "\r\n" + lines[k];
    }
  }
  return value;
}

TEST_F(RandomLetters, HeadersDecodeBackToTheTypedText) {
  for (int sample = 0; sample < 300; ++sample) {
    TQlMessage message;
    UseUtf8(message);
    const std::string subject = Text(30, 12);
    const std::string name = "\xD0\x96" + Text(6, 5);  // never all ASCII: no quoted form
    message.SetSubject(subject);
    message.From().SetName(name);
    message.From().SetAddress("a@example.com");
    const StringList lines = message.BuildHeaders()->Lines();
    for (const auto& line : lines) ASSERT_LE(line.size(), 998u) << line;
    ASSERT_FALSE(lines.empty());
    ASSERT_NE(lines[0], "From:");
    ASSERT_EQ(testing::DecodeHeaderValue(FoldedValue(lines, "Subject"), BlankBetweenWords::dropped),
              subject);
    // Python's email keeps the blank between the encoded words of a phrase.
    ASSERT_EQ(testing::DecodeHeaderValue(FoldedValue(lines, "From"), BlankBetweenWords::kept),
              name + " <a@example.com>");
  }
}

TEST_F(RandomLetters, BodiesDecodeBackInTheirTransferForm) {
  for (int sample = 0; sample < 60; ++sample) {
    StringList body;
    for (int line = Between(0, 8); line > 0; --line) {
      body.push_back(Between(0, 3) == 0 ? Text(600, 10) : Between(0, 1) ? "." + Word(5) : Word(20));
    }
    const bool server8Bit = sample % 2 == 0;
    TQlMessage message;
    message.SetBody(body);
    const TBodyTransfer transfer = ChooseBodyTransfer(body, server8Bit);
    message.SetContentTransferEncoding(std::string(BodyTransferName(transfer)));

    testing::MemoryIOHandler wire;
    TQlMessageClient writer;
    writer.SetIOHandler(&wire);
    writer.WriteMessageBody(message);

    StringList lines = wire.SentLines();
    for (auto& line : lines) {
      ASSERT_LE(line.size(), 998u);
      if (transfer != TBodyTransfer::bit8) {
        for (const char c : line) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << line;
      }
      if (line.starts_with(".")) line.erase(0, 1);  // the doubled dot
    }
    const std::string sent = transfer == TBodyTransfer::quotedPrintable
                                 ? testing::DecodeQuotedPrintable(lines)
                                 : (lines.empty() ? "" : JoinLines(lines).substr(0, JoinLines(lines).size() - 2));
    const std::string typed = body.empty() ? "" : JoinLines(body).substr(0, JoinLines(body).size() - 2);
    ASSERT_EQ(sent, typed);
  }
}

}  // namespace
}  // namespace quillet
