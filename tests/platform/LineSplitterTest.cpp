#include "platform/LineSplitter.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

const std::string kMark = "\xEF\xBB\xBF";

// The text added in pieces of the given size.
StringList SplitInPieces(std::string_view text, size_t size, std::string_view prefix = {}) {
  LineSplitter splitter(prefix);
  for (size_t at = 0; at < text.size(); at += size) splitter.Add(text.substr(at, size));
  return splitter.Finish();
}

TEST(LineSplitter, GivesTheLinesOfTheWholeTextWhereverThePiecesEnd) {
  const std::string texts[] = {"",      "a",          "\r\n",          "a\r\nb\rc\nd",
                               "a\r\r\n\n", "line\r",  "\n\n\r\r",       "x\r\ny\r\n",
                               std::string("a\0b\r\n", 5)};
  for (const std::string& text : texts) {
    for (size_t size = 1; size <= text.size() + 1; ++size) {
      EXPECT_EQ(SplitInPieces(text, size), SplitLines(text)) << "pieces of " << size;
    }
  }
}

TEST(LineSplitter, AnEmptyPieceBetweenCrAndLfKeepsThemOneLineBreak) {
  LineSplitter splitter;
  splitter.Add("a\r");
  splitter.Add("");
  splitter.Add("\nb");
  EXPECT_EQ(splitter.Finish(), (StringList{"a", "b"}));
}

TEST(LineSplitter, DropsThePrefixOnlyAtTheStartOfTheText) {
  struct Row {
    std::string text;
    StringList lines;
  };
  const Row rows[] = {
      {kMark, {}},
      {kMark + "\n", {""}},
      {kMark + "a\nb", {"a", "b"}},
      {"a" + kMark, {"a" + kMark}},
      {"\xEF\xBB", {"\xEF\xBB"}},
      {"\xEF\xBBx\n", {"\xEF\xBBx"}},
      {"\n" + kMark, {"", kMark}},
  };
  for (const Row& row : rows) {
    for (size_t size = 1; size <= row.text.size() + 1; ++size) {
      EXPECT_EQ(SplitInPieces(row.text, size, kMark), row.lines) << "pieces of " << size;
    }
  }
}

}  // namespace
}  // namespace quillet
