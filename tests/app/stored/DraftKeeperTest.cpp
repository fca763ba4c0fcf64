#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/stored/DraftKeeper.h"
#include "app/stored/UnreadFiles.h"
#include "platform/Errors.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::TempFolder;

// Values with everything the line form must carry: separators, escapes,
// line ends, and text beyond any code page; a letter that looks like the
// file's own lines; the same file attached twice stays two attachments.
Draft Awkward() {
  return {{{"Combo3", "Пётр <petr@example.ru>, 你好 😀"},
           {"Edit3", "a=b\\n not a line end\\"},
           {"Combo4", "two\r\nlines\n"},
           {"Edit6", ""}},
          "Привет\r\nLetter:\nEdit3=x\n\\n\n",
          {"/home/u/Отчёт за март 😀.pdf", "/tmp/odd\nname\\Letter:", "/home/u/Отчёт за март 😀.pdf"}};
}

TEST(DraftKeeper, SavedDraftComesBackExactly) {
  TempFolder folder;
  const TDraftKeeper keeper(folder.File("Quillet.draft"));
  EXPECT_EQ(keeper.Load(), std::nullopt);
  keeper.Save(Awkward());
  EXPECT_EQ(keeper.Load(), Awkward());
  EXPECT_EQ(keeper.Load()->Field("Edit3"), "a=b\\n not a line end\\");
  EXPECT_EQ(keeper.Load()->Field("Edit5"), std::nullopt);

  struct stat info {};
  ASSERT_EQ(::stat(keeper.Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  keeper.Discard();
  EXPECT_EQ(keeper.Load(), std::nullopt);
  keeper.Discard();  // none left: no error
}

TEST(DraftKeeper, ParsingIsForgivingButNeedsTheFirstLine) {
  EXPECT_EQ(ParseDraft("Combo=x\nLetter:\ntext"), std::nullopt);
  const std::optional<Draft> draft = ParseDraft("Quillet draft 1\nno separator\nCombo=x\nEdit3=cut");
  ASSERT_TRUE(draft.has_value());
  EXPECT_EQ(draft->fields, (std::vector<std::pair<std::string, std::string>>{{"Combo", "x"}}));
  EXPECT_EQ(draft->letter, "");
  // A draft of an older version has no attachment lines: no files.
  EXPECT_TRUE(draft->attachments.empty());
}

TEST(DraftKeeper, FailuresNameTheFile) {
  TempFolder folder;
  const TDraftKeeper missingFolder(folder.File("gone/Quillet.draft"));
  try {
    missingFolder.Save(Awkward());
    FAIL() << "saved into a missing folder";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.Message(),
              "Cannot create file \"" + folder.File("gone/Quillet.draft") + "\". No such file or directory");
  }
  ASSERT_EQ(::mkdir(folder.File("dir.draft").c_str(), 0700), 0);
  EXPECT_THROW(TDraftKeeper(folder.File("dir.draft")).Load(), EFOpenError);
}

// A draft over the size limit is refused, not read, and from then on neither
// replaced nor removed; one just at the limit is read.
TEST(DraftKeeper, ADraftItCouldNotReadIsLeftAsItWas) {
  TempFolder folder;
  const std::string head = "Quillet draft 1\nLetter:\n";
  const std::string atLimit = head + std::string(TDraftKeeper::kMaxSize - head.size(), 'x');
  folder.Write("Quillet.draft", atLimit);
  EXPECT_EQ(TDraftKeeper(folder.File("Quillet.draft")).Load()->letter.size(),
            TDraftKeeper::kMaxSize - head.size());

  const std::string tooBig = atLimit + "y";
  folder.Write("Quillet.draft", tooBig);
  const TDraftKeeper keeper(folder.File("Quillet.draft"));
  try {
    keeper.Load();
    FAIL() << "a draft over the limit was read";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(),
              "Cannot open file \"" + folder.File("Quillet.draft") + "\". File too large");
  }
  try {
    keeper.Save(Awkward());
    FAIL() << "saved over a draft it could not read";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.Message(),
              "Cannot create file \"" + folder.File("Quillet.draft") + "\". " + kLeftAsItWas);
  }
  keeper.Discard();
  EXPECT_EQ(folder.Read("Quillet.draft"), tooBig);
}

// Neither a FIFO nor a link to a device is read: one would hold the start,
// the other grow the memory until the program fell.
TEST(DraftKeeper, ADraftThatIsNoRegularFileIsRefusedUnread) {
  TempFolder folder;
  ASSERT_EQ(::mkfifo(folder.File("fifo.draft").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", folder.File("zero.draft").c_str()), 0);
  for (const char* name : {"fifo.draft", "zero.draft"}) {
    const TDraftKeeper keeper(folder.File(name));
    try {
      keeper.Load();
      FAIL() << name << " was read";
    } catch (const EFOpenError& error) {
      EXPECT_EQ(error.Message(), "Cannot open file \"" + folder.File(name) +
                                     "\". It is not a regular file (a FIFO, a device or a socket)");
    }
    EXPECT_THROW(keeper.Save(Awkward()), EFCreateError) << name;
  }
}

TEST(DraftKeeper, LivesBesideTheSettingsFile) {
  EXPECT_EQ(TDraftKeeper::PathBeside("/home/u/.config/quillet/Quillet.ini"),
            "/home/u/.config/quillet/Quillet.draft");
  EXPECT_EQ(TDraftKeeper::PathBeside("Quillet.ini"), "Quillet.draft");
}

}  // namespace
}  // namespace quillet
