/*
 * Exercises TQlHeaderList, a list of raw header lines in which a line starting with a blank
 * continues the header above it. SetHeader matches names ignoring case, replaces the header in
 * place using the name as spelled in the call, appends a missing one at the end, and removes a
 * header with its continuations when the value is empty; with folding on it writes the new line
 * through FoldHeader. Reading joins continuation lines until an empty line. FoldHeader cuts at
 * blanks and after commas, never inside quotes or encoded words, within the fold width. Repeat and
 * Lengths only build inputs and summarise results.
 */
#include "mail/HeaderList.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

// Joins count copies with separator between them, never before the first; Repeat("ab", 3, ",")
// gives "ab,ab,ab", and a count of 0 gives "".
std::string Repeat(const std::string& piece, int count, const std::string& separator = "") {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i > 0 ? separator : "") + piece;
  return text;
}

// Reduces the lines to their sizes, so a fold result can be checked as a short list of numbers.
std::vector<size_t> Lengths(const StringList& lines) {
  std::vector<size_t> lengths;
  for (const auto& line : lines) lengths.push_back(line.size());
  return lengths;
}

TEST(HeaderListSetHeader, AddsReplacesInPlaceAndRemoves) {
  TQlHeaderList list;
  list.SetHeader("Subject", "Hello");
  EXPECT_EQ(list.Lines(), StringList{"Subject: Hello"});

  list.Add("To: a@example.com,");
  list.Add("  b@example.com");
  list.Add("X-Last: 1");
  list.SetHeader("to", "c@example.com");
  EXPECT_EQ(list.Lines(), (StringList{"Subject: Hello", "to: c@example.com", "X-Last: 1"}));

  list.SetHeader("X-New", "2");
  EXPECT_EQ(list[3], "X-New: 2");

  list.Add("Folded: a");
  list.Add("\tb");
  list.SetHeader("FOLDED", "");
  list.SetHeader("Absent", "");
  EXPECT_EQ(list.Lines(), (StringList{"Subject: Hello", "to: c@example.com", "X-Last: 1", "X-New: 2"}));
}

// With folding off, the 152-column line ("X: " plus 30 words of 4 letters and 29 blanks) is
// written whole, and only the header's own line is replaced: " continued" stays, unlike the
// folding case above.
TEST(HeaderListSetHeader, WithoutFoldingKeepsContinuationsAndTheLongLine) {
  TQlHeaderList list;
  list.SetFoldOnWrite(false);
  list.Add("X: old");
  list.Add(" continued");
  const std::string value = Repeat("word", 30, " ");
  list.SetHeader("X", value);
  EXPECT_EQ(list.Lines(), (StringList{"X: " + value, " continued"}));
}

// Each piece is trimmed and the pieces are joined with one blank, so "  first  ", "   second " and
// "\tthird" read as "first second third". The empty line ends the header, so " after empty line"
// is not read. LineName returns the name upper-cased; a line with no colon has an empty name and
// the whole line as its value; indexes -1 and 6 are out of range and give "".
TEST(HeaderListRead, FindsNamesIgnoringCaseAndUnfoldsValues) {
  TQlHeaderList list;
  list.Add("Subject:  first  ");
  list.Add("   second ");
  list.Add("\tthird");
  list.Add("");
  list.Add(" after empty line");
  list.Add("NoColon");
  EXPECT_EQ(list.HeaderValue("subject"), "first second third");
  EXPECT_EQ(list.LineName(0), "SUBJECT");
  EXPECT_EQ(list.LineName(5), "");
  EXPECT_EQ(list.LineValue(5), "NoColon");
  EXPECT_EQ(list.HeaderValue("Absent"), "");
  EXPECT_EQ(list.LineValue(-1), "");
  EXPECT_EQ(list.LineValue(6), "");
  list.SetUnfoldOnRead(false);
  EXPECT_EQ(list.HeaderValue("Subject"), "first");
}

TEST(HeaderListRead, DropContinuationsStopsAtAnEmptyLine) {
  TQlHeaderList list;
  list.AddLines({"A: 1", " 2", "\t3", "", " 4"});
  list.DropContinuations(0);
  EXPECT_EQ(list.Lines(), (StringList{"A: 1", "", " 4"}));
}

struct FoldCase {
  const char* name;
  std::string line;
  StringList folded;
};

// Lets gtest print the case name instead of the struct's raw bytes when a case fails.
void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.name; }

class FoldHeader : public testing::TestWithParam<FoldCase> {};

// A default list, so the default fold width applies; the lengths test below shows lines of up to
// 78 columns.
TEST_P(FoldHeader, CutsWhereTheRulesSay) {
  TQlHeaderList list;
  EXPECT_EQ(list.FoldHeader(GetParam().line), GetParam().folded);
}

// "Subject: " plus these 68 letters is 77 columns; adding " b" makes the 79-column line of the
// case built from it.
const std::string kLetters68 = std::string(68, 'a');
const std::string kValue200 = std::string(200, 'v');
// An encoded word of 74 characters and one of 20.
const std::string kWord74 = "=?ISO-8859-1?Q?" + Repeat("=CF", 19) + "?=";
// "Subject: " plus kWord74 is 83 columns, yet the case expects that line unchanged because an
// encoded word is never cut; the tab before kWord20 comes back as a single blank.
const std::string kWord20 = "=?ISO-8859-1?Q?=CF?=";
// A Q-encoded word of 60 characters with commas at its columns 36 and 52.
const std::string kCommaWord = "=?windows-1251?Q?=CF=F0=E8=E2=E5=F2,=EC=E8=F0=CF=F0,=E8=E2?=";

// Unlike the charset case, where the tab fold stays, the encoded-word case rewrites its tab as a
// blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldHeader,
    testing::Values(
        FoldCase{"ShortLineUntouched", "Subject: Hello", {"Subject: Hello"}},
        FoldCase{"LineOf79WithOneCharAfterLastBlankStays",
                 "Subject: " + kLetters68 + " b",
                 {"Subject: " + kLetters68 + " b"}},
        // A line ending right after the name would put the fold's blank
        // into the value for Python's email package.
        FoldCase{"LongValueWithoutBreaksStaysOnTheFirstLine",
                 "X: " + kValue200,
                 {"X: " + kValue200}},
        FoldCase{"BareAddressesCutAfterComma",
                 "To: " + Repeat("user@example.com", 5, ", "),
                 {"To: " + Repeat("user@example.com", 4, ", ") + ",", " user@example.com"}},
        FoldCase{"NeverCutInsideQuotes",
                 "To: \"" + Repeat("name", 30, " ") + "\" <a@example.com>",
                 {"To: \"" + Repeat("name", 30, " ") + "\"", " <a@example.com>"}},
        FoldCase{"TabFoldOfCharsetParameter",
                 "Content-Type: text/plain;\r\n\tcharset=\"ISO-8859-1\"",
                 {"Content-Type: text/plain;", "\tcharset=\"ISO-8859-1\""}},
        FoldCase{"EncodedWordsFoldedByTheEncoder",
                 "Subject: " + kWord74 + "\r\n\t" + kWord20,
                 {"Subject: " + kWord74, " " + kWord20}},
        FoldCase{"ExistingBreakKept",
                 "X-A: one\r\n two",
                 {"X-A: one", " two"}},
        FoldCase{"CommaInsideEncodedWordIsNoBreak",
                 "Subject: Re: Re: Fwd: " + kCommaWord,
                 {"Subject: Re: Re: Fwd:", " " + kCommaWord}},
        FoldCase{"QuoteInsideEncodedWordQuotesNothing",
                 "Subject: =?windows-1251?Q?\"=CF?= " + Repeat("word", 20, " "),
                 {"Subject: =?windows-1251?Q?\"=CF?= " + Repeat("word", 9, " "),
                  " " + Repeat("word", 11, " ")}},
        FoldCase{"OnlyBlanksAfterCutAreDropped", "Subject: " + kLetters68 + "          ",
                 {"Subject: " + kLetters68}}),
    [](const auto& info) { return std::string(info.param.name); });

// "Subject: " is 9 columns and each word plus blank adds 6: 11 words give 9 + 65 = 74, and a
// twelfth would make 80. The next line starts with a blank and holds 13 words: 1 + 77 = 78. The
// last 6 words give 1 + 35 = 36, for 11 + 13 + 6 = 30 words in all.
TEST(FoldHeader, ThirtyFiveLetterWordsGiveLinesOf74And78And36) {
  TQlHeaderList list;
  list.SetHeader("Subject", Repeat("abcde", 30, " "));
  EXPECT_EQ(Lengths(list.Lines()), (std::vector<size_t>{74, 78, 36}));
  EXPECT_EQ(list[1][0], ' ');
  EXPECT_EQ(list[2][0], ' ');
}

TEST(FoldHeader, FoldWidthIsTheColumnLimit) {
  TQlHeaderList list;
  list.SetFoldWidth(20);
  list.SetHeader("To", "a@example.com, b@example.com, c@example.com");
  EXPECT_EQ(list.Lines(), (StringList{"To: a@example.com,", " b@example.com,", " c@example.com"}));
}

// 25,000 words make 124,999 characters, so lines of at most 78 columns need well over 1000 of
// them; reading back must give exactly the value, so every cut falls on a blank that unfolding
// restores.
TEST(FoldHeader, LongHeaderFoldsWholeAndReadsBack) {
  TQlHeaderList list;
  const std::string value = Repeat("word", 25'000, " ");
  list.SetHeader("X-Long", value);
  EXPECT_GT(list.Count(), 1000);
  for (const auto& line : list.Lines()) EXPECT_LE(line.size(), 78u);
  EXPECT_EQ(list.HeaderValue("X-Long"), value);
}

}  // namespace
}  // namespace quillet
