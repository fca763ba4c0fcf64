// Encoded words of UTF-8 text: whole characters in every word, cuts at the
// text's blanks, and text that reads back as typed.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "coders/EncodedWords.h"
#include "platform/CodePage.h"
#include "platform/SystemLocale.h"
#include "support/MailDecoding.h"

namespace quillet {
namespace {

using testing::BlankBetweenWords;
using testing::DecodeHeaderValue;

std::string Utf8Words(std::string_view text, char letter, THeaderTextKind kind) {
  return EncodeWords(text, kind == THeaderTextKind::phrase ? kRfc822Specials : "", letter,
                     TTransfer::bit8, kUtf8CharSet, kind);
}

// The encoded words of a header value, as written.
std::vector<std::string> EncodedWordsOf(const std::string& value) {
  std::vector<std::string> words;
  size_t start = 0;
  while ((start = value.find("=?", start)) != std::string::npos) {
    const size_t end = value.find("?=", value.find('?', value.find('?', start + 2) + 1) + 1);
    words.push_back(value.substr(start, end + 2 - start));
    start = end + 2;
  }
  return words;
}

// "Анна Иванова, бухгалтерия"
const std::string kAccountant =
    "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0, "
    "\xD0\xB1\xD1\x83\xD1\x85\xD0\xB3\xD0\xB0\xD0\xBB\xD1\x82\xD0\xB5\xD1\x80\xD0\xB8\xD1\x8F";

TEST(EncodeWordsUtf8, APhraseIsCutAtABlankWhichBecomesTheFold) {
  const std::string encoded = Utf8Words(kAccountant, 'B', THeaderTextKind::phrase);
  // Two words: "Анна Иванова," and "бухгалтерия"; the blank between is the fold's.
  EXPECT_EQ(encoded,
            "=?UTF-8?B?0JDQvdC90LAg0JjQstCw0L3QvtCy0LAs?=\r\n"
            " =?UTF-8?B?0LHRg9GF0LPQsNC70YLQtdGA0LjRjw==?=");
  EXPECT_EQ(DecodeHeaderValue(encoded, BlankBetweenWords::kept), kAccountant);
}

TEST(EncodeWordsUtf8, UnstructuredTextKeepsTheBlankAtTheEndOfTheFirstWord) {
  const std::string subject = kAccountant + " " + kAccountant;
  const std::string encoded = Utf8Words(subject, 'B', THeaderTextKind::unstructured);
  for (const std::string& word : EncodedWordsOf(encoded)) {
    EXPECT_LE(word.size(), 75u) << word;
  }
  // The first word ends after "Иванова, " - a blank, not inside "бухгалтерия".
  EXPECT_TRUE(encoded.starts_with("=?UTF-8?B?0JDQvdC90LAg0JjQstCw0L3QvtCy0LAsIA==?=\r\n\t"))
      << encoded;
  EXPECT_EQ(DecodeHeaderValue(encoded, BlankBetweenWords::dropped), subject);
}

TEST(EncodeWordsUtf8, AWordLongerThanAnEncodedWordIsCutBetweenCharacters) {
  std::string emoji;
  for (int i = 0; i < 30; ++i) emoji += "\xF0\x9F\x98\x80";  // 😀
  const std::string encoded = Utf8Words(emoji, 'Q', THeaderTextKind::unstructured);
  const auto words = EncodedWordsOf(encoded);
  ASSERT_GT(words.size(), 1u);
  for (const std::string& word : words) {
    EXPECT_LE(word.size(), 75u);
    EXPECT_TRUE(IsValidUtf8(DecodeHeaderValue(word, BlankBetweenWords::dropped))) << word;
  }
  EXPECT_EQ(DecodeHeaderValue(encoded, BlankBetweenWords::dropped), emoji);
}

// ---- Random Unicode text reads back as it went in ----

const std::vector<std::string> kPieces = {
    "a", "Z", "=", "?", "_", ".", ",", "\"",
    "\xD0\x96", "\xD1\x8F", "\xC3\xA9",          // Ж я é
    "\xE6\x97\xA5", "\xE2\x84\x96",              // 日 №
    "\xF0\x9F\x98\x80", "\xF0\x9D\x90\x80"};     // 😀 𝐀

std::string RandomWord(std::mt19937& random, int maxLength) {
  std::string word;
  const int length = std::uniform_int_distribution<int>(1, maxLength)(random);
  for (int i = 0; i < length; ++i) {
    word += kPieces[std::uniform_int_distribution<size_t>(0, kPieces.size() - 1)(random)];
  }
  return word;
}

// Words of at most maxLength characters joined by single blanks.
std::string RandomText(std::mt19937& random, int maxLength) {
  std::string text = RandomWord(random, maxLength);
  const int words = std::uniform_int_distribution<int>(0, 12)(random);
  for (int i = 0; i < words; ++i) text += " " + RandomWord(random, maxLength);
  return text;
}

TEST(EncodeWordsUtf8, RandomTextReadsBackWholeInEveryWord) {
  std::mt19937 random(9);
  for (int sample = 0; sample < 400; ++sample) {
    const char letter = sample % 2 == 0 ? 'B' : 'Q';
    // Short words: a phrase then never has to be cut inside one.
    const auto kind = sample % 4 < 2 ? THeaderTextKind::unstructured : THeaderTextKind::phrase;
    const std::string text = RandomText(random, kind == THeaderTextKind::phrase ? 5 : 40);
    const std::string encoded = Utf8Words(text, letter, kind);
    for (const std::string& word : EncodedWordsOf(encoded)) {
      ASSERT_LE(word.size(), 75u) << word;
      ASSERT_TRUE(IsValidUtf8(DecodeHeaderValue(word, BlankBetweenWords::dropped))) << word;
    }
    const auto blanks = kind == THeaderTextKind::phrase ? BlankBetweenWords::kept
                                                        : BlankBetweenWords::dropped;
    ASSERT_EQ(DecodeHeaderValue(encoded, blanks), text) << encoded;
  }
}

TEST(EncodeWordsUtf8, TheLocaleDoesNotSplitUtf8Characters) {
  ScopedSystemLocale chinese("zh_CN.UTF-8");  // a double-byte code page
  const std::string text = "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5 x";
  EXPECT_EQ(DecodeHeaderValue(Utf8Words(text, 'B', THeaderTextKind::unstructured),
                              BlankBetweenWords::dropped),
            text);
}

}  // namespace
}  // namespace quillet
