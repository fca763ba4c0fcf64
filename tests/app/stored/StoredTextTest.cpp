#include "app/stored/StoredText.h"

#include <gtest/gtest.h>

#include "app/stored/IniFile.h"
#include "app/stored/ListFile.h"
#include "platform/SystemLocale.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::TempFolder;

const std::string kMark = "\xEF\xBB\xBF";

class StoredTextTest : public ::testing::Test {
 protected:
  ScopedSystemLocale russian_{"ru_RU.UTF-8"};  // ANSI code page 1251
};

struct StoredCase {
  const char* name;
  std::string text;   // UTF-8
  std::string bytes;  // in the file
};

class StoredFormTest : public StoredTextTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredFormTest, WritesTheFormAndReadsTheTextBack) {
  EXPECT_EQ(StoredBytes(GetParam().text), GetParam().bytes);
  EXPECT_EQ(StoredText(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StoredFormTest,
    ::testing::Values(
        StoredCase{"Empty", "", ""},
        StoredCase{"Ascii", "a=b\r\n", "a=b\r\n"},
        StoredCase{"CyrillicFitsTheCodePage", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xE2\x84\x96",
                   "\xC8\xE2\xE0\xED \xB9"},
        StoredCase{"EmojiAndCjkMakeItUtf8", "\xD0\xA2 \xF0\x9F\x98\x80 \xE6\x97\xA5",
                   kMark + "\xD0\xA2 \xF0\x9F\x98\x80 \xE6\x97\xA5"},
        // "п»ї" fits code page 1251, but its bytes are those of the mark.
        StoredCase{"AnsiThatLooksLikeTheMark", "\xD0\xBF\xC2\xBB\xD1\x97x",
                   kMark + "\xD0\xBF\xC2\xBB\xD1\x97x"},
        // 98 is undefined in code page 1251: it stays, as U+0098, and makes the file UTF-8.
        StoredCase{"UndefinedAnsiByteIsKept", "\xD0\xAF? \xC2\x98",
                   kMark + "\xD0\xAF? \xC2\x98"}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

struct LetterCase {
  const char* name;
  std::string bytes;
  std::string text;
};

class LetterFileTextTest : public StoredTextTest,
                           public ::testing::WithParamInterface<LetterCase> {};

TEST_P(LetterFileTextTest, ReadsUtf8AsUtf8AndAnythingElseAsAnsi) {
  EXPECT_EQ(LetterFileText(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LetterFileTextTest,
    ::testing::Values(
        LetterCase{"MarkedUtf8", kMark + "\xD1\x84", "\xD1\x84"},
        LetterCase{"Utf8WithoutMark", "\xD1\x84 \xF0\x9F\x98\x80", "\xD1\x84 \xF0\x9F\x98\x80"},
        LetterCase{"Ansi", "\xF4\xE0\xE9\xEB", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB"},
        LetterCase{"Ascii", "plain\r\n", "plain\r\n"},
        LetterCase{"OverlongIsNoUtf8", "\xC0\x80", "\xD0\x90\xD0\x82"},
        LetterCase{"SurrogateIsNoUtf8", "\xED\xA0\x80", "\xD0\xBD\xC2\xA0\xD0\x82"},
        LetterCase{"CutOffIsNoUtf8", "ok \xD1", "ok \xD0\xA1"}),
    [](const ::testing::TestParamInfo<LetterCase>& info) { return std::string(info.param.name); });

// The form belongs to the whole file: one value the code page lacks turns
// every value into UTF-8, and the file turns ANSI again once all fit.
TEST_F(StoredTextTest, SettingsFileChangesFormAsAWhole) {
  TempFolder folder;
  folder.Write("Quillet.ini", "[OTHER]\r\nName=\xC8\xE2\xE0\xED\r\n");
  TIniFile ini(folder.File("Quillet.ini"), StoredTextForm());
  ini.WriteString("THEME", "Theme", "\xF0\x9F\x98\x80");
  EXPECT_EQ(folder.Read("Quillet.ini"),
            kMark + "[OTHER]\r\nName=\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\r\n\r\n[THEME]\r\n"
                    "Theme=\xF0\x9F\x98\x80\r\n");
  EXPECT_EQ(ini.ReadString("OTHER", "Name", ""), "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
  EXPECT_EQ(ini.ReadString("THEME", "Theme", ""), "\xF0\x9F\x98\x80");

  ini.WriteString("THEME", "Theme", "ok");
  EXPECT_EQ(folder.Read("Quillet.ini"),
            "[OTHER]\r\nName=\xC8\xE2\xE0\xED\r\n\r\n[THEME]\r\nTheme=ok\r\n");
}

// An ANSI file with a byte code page 1251 does not define: the byte is read as
// U+0098, not "?", and a rewrite keeps it; a real "?" stays one.
TEST_F(StoredTextTest, UndefinedAnsiByteSurvivesARewrite) {
  EXPECT_EQ(StoredText("\xDF? \x98"), "\xD0\xAF? \xC2\x98");
  EXPECT_EQ(StoredText(StoredBytes(StoredText("\xDF? \x98"))), "\xD0\xAF? \xC2\x98");
  EXPECT_EQ(LetterFileText("\xDF \x98"), "\xD0\xAF ?");  // letter files read as before
}

TEST_F(StoredTextTest, ListFileKeepsEveryItem) {
  TempFolder folder;
  const StringList items = {"\xE6\x97\xA5\xE6\x9C\xAC", "", "\xD0\xB0"};
  SaveListFile(folder.File("Theme.txt"), items, StoredTextForm());
  EXPECT_EQ(folder.Read("Theme.txt"), kMark + "\xE6\x97\xA5\xE6\x9C\xAC\r\n\r\n\xD0\xB0\r\n");
  EXPECT_EQ(LoadListFile(folder.File("Theme.txt"), StoredTextForm()), items);
}

}  // namespace
}  // namespace quillet
