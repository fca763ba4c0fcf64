/*
 * Tests the text helpers against fixed inputs: token cutting that consumes its source, trimming of
 * control bytes, integer parsing with its error text, line splitting and joining, and scans for
 * the first high byte and the first line break. Each test calls the helpers directly, with no
 * state shared between tests.
 */
#include "platform/TextUtils.h"

#include <gtest/gtest.h>

#include "platform/Errors.h"

namespace quillet {
namespace {

// CutToken returns the text before the first exact delimiter and removes it, together with the
// delimiter, from the source. For "a, b,, c", the second call finds ", " only after "b,". Once no
// delimiter is left, the whole remainder is returned and the source is emptied.
TEST(CutToken, YieldsEveryDelimitedPieceThenEmptiesTheSource) {
  std::string source = "a, b,, c";
  EXPECT_EQ(CutToken(source, ", "), "a");
  EXPECT_EQ(CutToken(source, ", "), "b,");
  EXPECT_EQ(source, "c");
  EXPECT_EQ(CutToken(source, ", "), "c");
  EXPECT_EQ(source, "");
}

TEST(CutToken, ComparesTheDelimiterExactly) {
  std::string source = "aXbxc";
  EXPECT_EQ(CutToken(source, "x"), "aXb");
  EXPECT_EQ(source, "c");
}

// Bytes are compared unsigned: tab, \x01, CR and LF are cut, while \xC0 is kept.
TEST(Trim, RemovesEveryByteOf32OrBelowFromTheChosenEnds) {
  const std::string text = "\t\x01 a b \r\n";
  EXPECT_EQ(Trim(text), "a b");
  EXPECT_EQ(TrimLeft(text), "a b \r\n");
  EXPECT_EQ(TrimRight(text), "\t\x01 a b");
  EXPECT_EQ(Trim("\xC0 "), "\xC0");  // bytes above 127 are text
}

struct IntCase {
  const char* name;
  const char* text;
  bool ok;
  int32_t value;
};

class StrToIntTest : public testing::TestWithParam<IntCase> {};

// On failure, TryStrToInt's value is not checked, and StrToInt must throw EConvertError with the
// quoted text in its message.
TEST_P(StrToIntTest, FollowsTheRuntimeRules) {
  const auto& c = GetParam();
  int32_t value = -7;
  EXPECT_EQ(TryStrToInt(c.text, value), c.ok);
  if (c.ok) {
    EXPECT_EQ(value, c.value);
  } else {
    try {
      StrToInt(c.text);
      FAIL() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + c.text + "' is not a valid integer value");
    }
  }
}

// Leading blanks are skipped, but a trailing blank or a leading tab fails. "$", "0x" and "X" mark
// hex, so "19" reads as 25, and a bare sign or prefix fails. The limits are exactly INT32_MIN and
// INT32_MAX.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntTest,
    testing::Values(IntCase{"Plain", "25", true, 25}, IntCase{"LeadingBlanks", "  25", true, 25},
                    IntCase{"TrailingBlank", "25 ", false, 0}, IntCase{"Empty", "", false, 0},
                    IntCase{"Letters", "abc", false, 0}, IntCase{"Dollar", "$19", true, 25},
                    IntCase{"ZeroX", "0x19", true, 25}, IntCase{"X", "X19", true, 25},
                    IntCase{"Signs", "-25", true, -25}, IntCase{"Plus", "+25", true, 25},
                    IntCase{"SignOnly", "-", false, 0}, IntCase{"HexPrefixOnly", "0x", false, 0},
                    IntCase{"Max", "2147483647", true, 2147483647},
                    IntCase{"Min", "-2147483648", true, INT32_MIN},
                    IntCase{"TooLarge", "2147483648", false, 0},
                    IntCase{"TabIsNoBlank", "\t25", false, 0}),
    [](const auto& info) { return info.param.name; });

// CRLF, a lone CR and a lone LF each end one line, and a final line end adds no empty line. The
// explicit length keeps the NUL, and with true the split stops there, dropping "c" and "d".
TEST(SplitLines, BreaksAtEveryKindOfLineEndWithoutATrailingEmptyLine) {
  EXPECT_EQ(SplitLines("b\na"), (StringList{"b", "a"}));
  EXPECT_EQ(SplitLines("a\r\nb\r\n"), (StringList{"a", "b"}));
  EXPECT_EQ(SplitLines("a\rb\n\nc"), (StringList{"a", "b", "", "c"}));
  EXPECT_EQ(SplitLines("\r\n"), (StringList{""}));
  EXPECT_EQ(SplitLines(""), StringList{});
  EXPECT_EQ(SplitLines(std::string("a\nb\0c\nd", 7), true), (StringList{"a", "b"}));
}

TEST(AsciiPrefixLength, StopsAtTheFirstHighByteWhereverItIs) {
  for (size_t at = 0; at < 20; ++at) {
    std::string text(20, 'a');
    text[at] = '\x80';
    EXPECT_EQ(AsciiPrefixLength(text), at);
    EXPECT_FALSE(IsAscii(text));
    EXPECT_TRUE(IsAscii(text.substr(0, at)));
  }
  // 0x7F is still ASCII, so all 17 bytes count.
  EXPECT_EQ(AsciiPrefixLength(std::string(17, '\x7F')), 17u);
}

TEST(FindLineBreak, FindsTheFirstCrOrLfFromThePositionGiven) {
  constexpr size_t none = std::string_view::npos;
  EXPECT_EQ(FindLineBreak(""), none);
  EXPECT_EQ(FindLineBreak("no break"), none);
  EXPECT_EQ(FindLineBreak("a\nb"), 1u);
  EXPECT_EQ(FindLineBreak("ab\rc\n"), 2u);   // a CR before the LF
  EXPECT_EQ(FindLineBreak("abc\n\r"), 3u);   // a CR after the LF
  // The start position is an offset into the whole string, and the result is an absolute index. A
  // start past the end finds nothing.
  EXPECT_EQ(FindLineBreak("a\nb\rc", 2), 3u);
  EXPECT_EQ(FindLineBreak("a\nb", 2), none);
  EXPECT_EQ(FindLineBreak("a\n", 5), none);
  EXPECT_EQ(FindLineBreak(std::string(700, 'x') + "\r\n", 1), 700u);  // far beyond the start
  EXPECT_EQ(FindLineBreak(std::string(256, 'x') + "\n\r"), 256u);
}

// CRLF follows every line, the last one included. An empty list gives an empty string.
TEST(JoinLines, EndsEveryLineWithCrLf) {
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

}  // namespace
}  // namespace quillet
