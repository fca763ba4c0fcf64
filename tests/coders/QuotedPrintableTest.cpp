/*
 * Checks AppendQuotedPrintableLines, which appends the quoted-printable form of one line to a
 * StringList and splits it with soft breaks. The table rows give the exact pieces for escapes,
 * trailing blanks, the 76-character limit and a leading "From ". A random test encodes 300 lines
 * and checks each piece's length, its characters and its last character. It then decodes the
 * pieces with testing::DecodeQuotedPrintable and compares the result with the input.
 */
#include "coders/QuotedPrintable.h"

#include <gtest/gtest.h>

#include <random>

#include "support/MailDecoding.h"

namespace quillet {
namespace {

StringList Encoded(std::string_view line) {
  // Starts empty, so the result holds only this line's pieces.
  StringList out;
  AppendQuotedPrintableLines(line, out);
  return out;
}

struct QpRow {
  const char* name;
  std::string line;
  StringList expected;
};

class QuotedPrintable : public ::testing::TestWithParam<QpRow> {};

TEST_P(QuotedPrintable, EncodesTheLine) { EXPECT_EQ(Encoded(GetParam().line), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Lines, QuotedPrintable,
    ::testing::Values(
        QpRow{"Empty", "", {""}},
        QpRow{"PlainAsciiStays", "Hello, world.", {"Hello, world."}},
        QpRow{"EqualsSignEscaped", "a=b", {"a=3Db"}},
        QpRow{"EightBitEscaped", "\xD0\x9F!", {"=D0=9F!"}},
        QpRow{"InnerBlanksStayTrailingOnesEscaped", "a b\t \t", {"a b\t =09"}},
        QpRow{"TrailingSpace", "x ", {"x=20"}},
        QpRow{"ControlBytes", std::string("\x00\x7F", 2), {"=00=7F"}},
        // 75 characters and "=" make the longest line; an escape is never cut.
        QpRow{"SoftBreakAt76", std::string(80, 'a'),
              {std::string(75, 'a') + "=", std::string(5, 'a')}},
        QpRow{"EscapeNotCut", std::string(74, 'a') + "\xE9",
              {std::string(74, 'a') + "=", "=E9"}},
        // RFC 2049 section 3: an mbox store would read "From " as a message start.
        QpRow{"FromAtTheStart", "From Moscow", {"=46rom Moscow"}},
        QpRow{"FromAfterASoftBreak", std::string(75, 'a') + "From x",
              {std::string(75, 'a') + "=", "=46rom x"}},
        QpRow{"FromInsideStays", "Mail From me", {"Mail From me"}},
        QpRow{"FromWithoutBlankStays", "Fromage", {"Fromage"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuotedPrintableRandom, EveryLineReadsBackAndFitsSeventySixCharacters) {
  std::mt19937 random(5);
  for (int sample = 0; sample < 300; ++sample) {
    // Lengths run from 0 to 2000 bytes, so the empty line and many soft breaks are both covered.
    std::string line(std::uniform_int_distribution<size_t>(0, 2000)(random), '\0');
    for (char& c : line) {
      c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
      // CR and LF are replaced, since the input is a single line.
      if (c == '\r' || c == '\n') c = ' ';
    }
    const StringList lines = Encoded(line);
    for (const auto& piece : lines) {
      ASSERT_LE(piece.size(), 76u);
      for (const char c : piece) ASSERT_TRUE(c == '\t' || (c >= 32 && c < 127)) << piece;
      // No piece may end in a bare blank; trailing blanks must be escaped.
      ASSERT_TRUE(piece.empty() || (piece.back() != ' ' && piece.back() != '\t')) << piece;
    }
    ASSERT_EQ(testing::DecodeQuotedPrintable(lines), line);
  }
}

}  // namespace
}  // namespace quillet
