/*
 * Checks FlowedLines, which turns stored lines and one soft-break flag per line into format=flowed
 * lines: a soft line ends in exactly one blank, a hard line loses its trailing blanks, and a line
 * starting with a blank, ">" or "From " gets one more blank in front. Each row is named, and the
 * instantiation's name function gives that name to its case.
 */
#include "app/letter/FlowedText.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

struct FlowedRow {
  const char* name;
  StringList lines;
  // Missing flags count as hard, and the last line is hard even if flagged; a CR LF inside a
  // stored line makes a hard break, and the stored line's flag goes to its last piece ("a \r\nb"
  // soft gives "a", "b ").
  std::vector<bool> softBreaks;
  StringList expected;
};

class FlowedText : public ::testing::TestWithParam<FlowedRow> {};

TEST_P(FlowedText, MarksSoftAndHardBreaks) {
  EXPECT_EQ(FlowedLines(GetParam().lines, GetParam().softBreaks), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FlowedText,
    ::testing::Values(
        FlowedRow{"SoftLineKeepsItsBlank", {"one two ", "three"}, {true, false}, {"one two ", "three"}},
        FlowedRow{"SoftLineGetsABlank", {"https://example.com/a", "b"}, {true, false},
                  {"https://example.com/a ", "b"}},
        FlowedRow{"HardLineTrimmed", {"end.  ", "next "}, {false, false}, {"end.", "next"}},
        FlowedRow{"MissingFlagsAreHard", {"a ", "b "}, {true}, {"a ", "b"}},
        FlowedRow{"LastLineIsHardEvenIfFlagged", {"a", "b "}, {true, true}, {"a ", "b"}},
        FlowedRow{"SignatureSeparatorKept", {"-- ", "Vasya"}, {false, false}, {"-- ", "Vasya"}},
        FlowedRow{"SpaceStuffing", {" indented", ">quote", "From here", "Fromage"},
                  {true, false, false, false},
                  {"  indented ", " >quote", " From here", "Fromage"}},
        FlowedRow{"LineBreakInsideAStoredLine", {"a \r\nb", "c"}, {true, false}, {"a", "b ", "c"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet
