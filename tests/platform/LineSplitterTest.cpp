/*
 * Checks that a LineSplitter fed text in pieces gives the same lines as SplitLines on the whole
 * text, for every piece size from one byte up to one past the text's length. It also checks that
 * the splitter drops its prefix only at the very start. A splitter built on a LineText fills that
 * text instead of returning lines, and the text notes facts about its lines: whether they are
 * ASCII or valid UTF-8, the longest line, a line starting "From " and NUL bytes. A LineText can
 * also note its ANSI form: lines are appended once, supplied again through ReadFrom, and then give
 * the converted text or none.
 */
#include "platform/LineSplitter.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/CodePage.h"
#include "platform/LineText.h"
#include "platform/SystemLocale.h"

namespace quillet {
namespace {

// The prefix handed to the splitters below; it is removed only where the text begins with all of
// it.
const std::string kMark = "\xEF\xBB\xBF";

// The text added in pieces of the given size.
StringList SplitInPieces(std::string_view text, size_t size, std::string_view prefix = {}) {
  LineSplitter splitter(prefix);
  // The last piece may be shorter: "abc" in pieces of 2 is added as "ab" then "c"; an empty text
  // adds nothing before Finish.
  for (size_t at = 0; at < text.size(); at += size) splitter.Add(text.substr(at, size));
  return splitter.Finish();
}

TEST(LineSplitter, GivesTheLinesOfTheWholeTextWhereverThePiecesEnd) {
  // The last text is built with an explicit length of 5, so its NUL byte stays inside the string
  // instead of ending it.
  const std::string texts[] = {"",      "a",          "\r\n",          "a\r\nb\rc\nd",
                               "a\r\r\n\n", "line\r",  "\n\n\r\r",       "x\r\ny\r\n",
                               std::string("a\0b\r\n", 5)};
  for (const std::string& text : texts) {
    // A size past the text's length adds it as a single piece, which covers the unsplit case.
    for (size_t size = 1; size <= text.size() + 1; ++size) {
      EXPECT_EQ(SplitInPieces(text, size), SplitLines(text)) << "pieces of " << size;
    }
  }
}

// The text added in pieces of the given size to a LineText, its lines read back.
StringList SplitIntoText(std::string_view text, size_t size, std::string_view prefix = {}) {
  LineText into;
  LineSplitter splitter(into, prefix);
  for (size_t at = 0; at < text.size(); at += size) splitter.Add(text.substr(at, size));
  // A splitter built on a LineText hands its lines to it, so Finish must return nothing.
  EXPECT_TRUE(splitter.Finish().empty());
  StringList lines;
  into.ForEachLine([&lines](std::string_view line) { lines.emplace_back(line); });
  // LineCount must agree with the number of lines actually visited.
  EXPECT_EQ(into.LineCount(), lines.size());
  return lines;
}

TEST(LineSplitter, FillsATextWithTheLinesItWouldList) {
  const std::string texts[] = {"",         "a",      "\r\n",   "a\r\nb\rc\nd", "a\r\r\n\n",
                               "line\r",   "\n\n\r\r", "x\n\n", "ab\ncd\n\nFrom e\nf", std::string("a\0b\r\n", 5),
                               kMark + "a\r\nb\n"};
  for (const std::string& text : texts) {
    for (size_t size = 1; size <= text.size() + 1; ++size) {
      EXPECT_EQ(SplitIntoText(text, size, kMark), SplitInPieces(text, size, kMark))
          << "pieces of " << size;
    }
  }
}

TEST(LineText, NotesWhatTheSendNeedsToKnowOfItsLines) {
  struct Row {
    StringList lines;
    bool ascii;
    size_t longest;
    bool fromLine;
    bool utf8 = true;
    bool nul = false;
  };
  // "From here" starts with "From " and is 9 bytes, so it sets fromLine; "From" alone, " From c"
  // and "from d" do not count, and "a From b", at 8 bytes, is the longest line.
  const Row rows[] = {
      {{}, true, 0, false},
      {{"", ""}, true, 0, false},
      {{"abc", "From here", "x"}, true, 9, true},
      {{"From", "a From b", " From c", "from d"}, true, 8, false},
      {{"ascii", "\xD0\xAF"}, false, 5, false},
      {{"\xD0\xAF", "\xD0"}, false, 2, false, false},  // a sequence cut at the line's end
      {{"12345678", std::string("1234567\0", 8)}, true, 8, false, true, true},
      {{std::string("\0", 1), "\xFF"}, false, 1, false, false, true},
  };
  for (const Row& row : rows) {
    LineText text;
    for (const std::string& line : row.lines) text.Append(line);
    EXPECT_EQ(text.Empty(), row.lines.empty());
    EXPECT_EQ(text.LineCount(), row.lines.size());
    EXPECT_EQ(text.IsAscii(), row.ascii) << testing::PrintToString(row.lines);
    EXPECT_EQ(text.LongestLine(), row.longest);
    EXPECT_EQ(text.HasFromLine(), row.fromLine) << testing::PrintToString(row.lines);
    EXPECT_EQ(text.IsValidUtf8(), row.utf8) << testing::PrintToString(row.lines);
    EXPECT_EQ(text.HoldsNul(), row.nul) << testing::PrintToString(row.lines);
    // This holds only if JoinLines adds one byte per line, so Bytes counts the lines' own bytes
    // without line breaks.
    EXPECT_EQ(text.Bytes(), JoinLines(row.lines).size() - row.lines.size());
  }
}

// An empty piece must not settle a pending CR as a break by itself; if it did, the lines would be
// "a", "", "b".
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
  // Only the whole prefix at offset zero is removed: a partial prefix, or one after text or after
  // a line break, stays in the lines.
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

// A text noting its ANSI form knows, once read, whether it fits the code page
// and what it is like converted, and gives the lines converted one by one
// whenever it is read again; one line that does not fit is enough to say no.
TEST(LineText, NotesItsAnsiFormAsTheLinesCome) {
  // The locale in force decides the code page the ANSI conversions use.
  const ScopedSystemLocale russian("ru_RU.UTF-8");
  const StringList lines = {"Привет, мир", "plain line", "From Петра", ""};
  // A text made with NotingOnly and asked to note its ANSI form records facts as lines are
  // appended; ReadFrom later supplies the lines again so the converted form can be given.
  LineText text = LineText::NotingOnly();
  text.NoteAnsiForm();
  LineText converted;
  for (const std::string& line : lines) {
    text.Append(line);
    // The expected form is built by converting each line separately.
    converted.Append(*InAnsiCodePage(line));
  }
  // The reader passed to ReadFrom visits the same lines again, in the same order.
  text.ReadFrom([&lines](const LineText::LineVisitor& visit) {
    for (const std::string& line : lines) visit(line);
  });
  const std::optional<LineText> form = text.AnsiForm();
  ASSERT_TRUE(form.has_value());
  // SameFacts compares the noted facts of the converted form with those of the text built from
  // lines converted one by one.
  EXPECT_TRUE(form->SameFacts(converted));
  StringList visited;
  form->ForEachLine([&visited](std::string_view line) { visited.emplace_back(line); });
  EXPECT_EQ(visited[0], "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0");
  EXPECT_EQ(visited[1], "plain line");

  // One line cannot be converted, so no form is given, yet the text still reports that it notes
  // the ANSI form.
  LineText beyond = LineText::NotingOnly();
  beyond.NoteAnsiForm();
  for (const char* line : {"Привет", "日本語", "мир"}) beyond.Append(line);
  // A reader that visits no lines is enough, since the unfit line was already seen while
  // appending.
  beyond.ReadFrom([](const LineText::LineVisitor&) {});
  EXPECT_TRUE(beyond.NotesAnsiForm());
  EXPECT_FALSE(beyond.AnsiForm().has_value());
}

}  // namespace
}  // namespace quillet
