/*
 * Tests FormMemory, which keeps the window's texts in a settings file of INI form and each
 * remembered list in its own text file in a list folder. Restoring returns the given defaults for
 * anything absent, and reports each list through one callback or its failure through another,
 * going on after a failure, while saving lists stops at the first file that cannot be written. It
 * also covers the per-server clear-text password flag, files marked to be kept untouched, refusal
 * of files that are not regular or are too large, and where the settings and list files live.
 */
#include "app/stored/FormMemory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/stored/IniFile.h"
#include "app/stored/ListFile.h"
#include "app/stored/UnreadFiles.h"
#include "platform/Errors.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::TempFolder;

// The window's texts when the program starts: empty boxes, port "25".
std::array<std::string, kRememberedTextCount> FormDefaults() {
  // All texts start empty; only the Edit6 slot holds the port "25".
  std::array<std::string, kRememberedTextCount> texts;
  texts[static_cast<size_t>(RememberedText::Edit6)] = "25";
  return texts;
}

// Collects the lists in the order RestoreLists reports them; any failure reported fails the test.
std::vector<std::pair<RememberedList, StringList>> RestoredLists(const FormMemory& memory) {
  std::vector<std::pair<RememberedList, StringList>> found;
  memory.RestoreLists(
      [&](RememberedList list, StringList items) { found.emplace_back(list, std::move(items)); },
      [](RememberedList, const std::string& message) { ADD_FAILURE() << message; });
  return found;
}

TEST(FormMemory, FirstRunKeepsTheDefaultsAndFindsNoList) {
  TempFolder folder;
  const FormMemory memory(folder.File("Quillet.ini"), folder.Path());
  EXPECT_EQ(memory.RestoreTexts(FormDefaults()), FormDefaults());
  EXPECT_TRUE(RestoredLists(memory).empty());
}

TEST(FormMemory, SavedTextsAndListsComeBack) {
  TempFolder folder;
  const FormMemory memory(folder.File("Quillet.ini"), folder.Path());
  // The texts go in RememberedText index order; the seventh, "abc", is the one stored as Pop3Port.
  std::array<std::string, kRememberedTextCount> texts = {
      "theme1", "body", "from@x", "to@y", "theme", "smtp.example", "abc", "login", "pa ss"};
  // Five lists in RememberedList order Combo to Combo4; the duplicate and the single empty item
  // must survive as given.
  memory.SaveLists({StringList{"b", "a"}, StringList{}, StringList{"f"}, StringList{"t", "t"},
                    StringList{""}});
  memory.SaveTexts(texts);

  EXPECT_EQ(memory.RestoreTexts(FormDefaults()), texts);
  const auto lists = RestoredLists(memory);
  ASSERT_EQ(lists.size(), 5u);
  EXPECT_EQ(lists[0], std::make_pair(RememberedList::Combo, StringList{"b", "a"}));
  EXPECT_EQ(lists[1], std::make_pair(RememberedList::Combo1, StringList{}));
  EXPECT_EQ(lists[3], std::make_pair(RememberedList::Combo3, StringList{"t", "t"}));
  EXPECT_EQ(lists[4], std::make_pair(RememberedList::Combo4, StringList{""}));
  // The password is kept in clear under its fixed section and key.
  EXPECT_NE(folder.Read("Quillet.ini").find("[NOCH]\r\nPar=pa ss\r\n"), std::string::npos);
  EXPECT_NE(folder.Read("Quillet.ini").find("[PORT]\r\nPop3Port=abc\r\n"), std::string::npos);
  // The Combo list lives in Theme1.txt, one item per line, each ending in CR LF.
  EXPECT_EQ(folder.Read("Theme1.txt"), "b\r\na\r\n");
}

TEST(FormMemory, AClearTextPasswordIsAllowedPerServerByTheUserOnly) {
  TempFolder folder;
  const FormMemory memory(folder.File("Quillet.ini"), folder.Path());
  EXPECT_FALSE(memory.PlainPasswordAllowed("Mail.Example.ORG"));
  // Names are trimmed, lowercased and unbracketed before being stored with "0"; the empty name
  // writes nothing.
  memory.RememberServer(" Mail.Example.ORG ");
  memory.RememberServer("[2001:db8::25]");
  memory.RememberServer("");
  EXPECT_EQ(folder.Read("Quillet.ini"),
            "[PLAINPASSWORD]\r\nmail.example.org=0\r\n2001:db8::25=0\r\n");
  EXPECT_FALSE(memory.PlainPasswordAllowed("mail.example.org"));

  // The user's "1" is kept when the program remembers the server again.
  TIniFile(folder.File("Quillet.ini")).WriteString("PLAINPASSWORD", "mail.example.org", "1");
  memory.RememberServer("mail.example.org");
  // Lookups normalise the name too, so the case differs here yet matches; the IPv6 entry stays
  // "0".
  EXPECT_TRUE(memory.PlainPasswordAllowed("MAIL.example.org"));
  EXPECT_FALSE(memory.PlainPasswordAllowed("other.example.org"));
  EXPECT_FALSE(memory.PlainPasswordAllowed("[2001:db8::25]"));
  EXPECT_FALSE(memory.PlainPasswordAllowed(""));
}

TEST(FormMemory, OnlyExistingListFilesAreReported) {
  TempFolder folder;
  // Body.txt is Combo1 and Theme.txt is Combo4; an empty file gives an empty list but is still
  // reported, and a bare LF ends a line too.
  folder.Write("Theme.txt", "s\n");
  folder.Write("Body.txt", "");
  const auto lists = RestoredLists(FormMemory(folder.File("Quillet.ini"), folder.Path()));
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], std::make_pair(RememberedList::Combo1, StringList{}));
  EXPECT_EQ(lists[1], std::make_pair(RememberedList::Combo4, StringList{"s"}));
}

// Every list that exists but cannot be read is reported, and the lists after
// it are read all the same.
TEST(FormMemory, RestoringReportsEachListThatCannotBeReadAndGoesOn) {
  TempFolder folder;
  folder.Write("Theme1.txt", "a\r\n");
  folder.Write("To.txt", "t\r\n");
  // Reading this memory file fails (its first page is never mapped), even for root.
  ASSERT_EQ(::symlink("/proc/self/mem", folder.File("From.txt").c_str()), 0);
  ASSERT_EQ(::mkdir(folder.File("Theme.txt").c_str(), 0700), 0);
  const FormMemory memory(folder.File("Quillet.ini"), folder.Path());
  std::vector<RememberedList> found;
  std::vector<std::pair<RememberedList, std::string>> failed;
  memory.RestoreLists([&](RememberedList list, StringList) { found.push_back(list); },
                      [&](RememberedList list, const std::string& message) {
                        failed.emplace_back(list, message);
                      });
  EXPECT_EQ(found, (std::vector<RememberedList>{RememberedList::Combo, RememberedList::Combo3}));
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].first, RememberedList::Combo2);
  // Only the start of the message is fixed here; the system's reason after it is not compared.
  EXPECT_EQ(failed[0].second.rfind("Cannot open file \"" + folder.File("From.txt") + "\". ", 0), 0u);
  EXPECT_EQ(failed[1], std::make_pair(RememberedList::Combo4,
                                      "Cannot open file \"" + folder.File("Theme.txt") +
                                          "\". Is a directory"));
}

TEST(FormMemory, ASettingsFileThatCannotBeReadIsTold) {
  TempFolder folder;
  const FormMemory memory(folder.File("Quillet.ini"), folder.Path());
  // A missing settings file is no failure; the file is checked again on each call, so the
  // directory put in its place later is reported.
  EXPECT_EQ(memory.SettingsReadFailure(), std::nullopt);
  folder.Write("Quillet.ini", "[SERVER]\r\nName=x\r\n");
  EXPECT_EQ(memory.SettingsReadFailure(), std::nullopt);
  ASSERT_EQ(::unlink(folder.File("Quillet.ini").c_str()), 0);
  ASSERT_EQ(::mkdir(folder.File("Quillet.ini").c_str(), 0700), 0);
  EXPECT_EQ(memory.SettingsReadFailure(),
            "Cannot open file \"" + folder.File("Quillet.ini") + "\". Is a directory");
}

// A FIFO would hold the start for ever, /dev/zero would fill the memory and
// a huge file would keep the window away for many seconds: each is refused
// at once, named in the message, and never written over.
TEST(FormMemory, StoredFilesThatAreNoRegularFilesOrTooBigAreRefusedAtOnce) {
  const std::string notRegular = "It is not a regular file (a FIFO, a device or a socket)";
  struct Case {
    const char* name;
    void (*make)(const std::string& path, std::size_t limit);
    std::string reason;
  };
  const Case cases[] = {
      {"FIFO", [](const std::string& path, std::size_t) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       notRegular},
      {"link to /dev/zero",
       [](const std::string& path, std::size_t) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
       notRegular},
      {"over the limit",
       [](const std::string& path, std::size_t limit) {
         // Header of 18 bytes plus limit newlines makes the file 18 bytes over its limit.
         std::ofstream(path, std::ios::binary) << "[SERVER]\r\nName=x\r\n" << std::string(limit, '\n');
       },
       "File too large"},
  };
  for (const auto& [name, make, reason] : cases) {
    TempFolder folder;
    const FormMemory memory(folder.File("Quillet.ini"), folder.Path());
    // Each kind is made at both the settings path and the To.txt path, each against its own size
    // limit.
    make(memory.SettingsPath(), TIniFile::kMaxSize);
    make(memory.ListFilePath(RememberedList::Combo3), kMaxListFileSize);
    EXPECT_EQ(memory.SettingsReadFailure(),
              "Cannot open file \"" + memory.SettingsPath() + "\". " + reason)
        << name;
    // A refused settings file is not read, so the defaults come back untouched.
    EXPECT_EQ(memory.RestoreTexts(FormDefaults()), FormDefaults()) << name;
    std::vector<std::string> failed;
    memory.RestoreLists([](RememberedList, StringList) { ADD_FAILURE() << "a list was read"; },
                        [&](RememberedList, const std::string& message) { failed.push_back(message); });
    EXPECT_EQ(failed, std::vector<std::string>{"Cannot open file \"" +
                                               memory.ListFilePath(RememberedList::Combo3) +
                                               "\". " + reason})
        << name;
    // Not written over even when nobody asked to keep it.
    EXPECT_THROW(TIniFile(memory.SettingsPath()).WriteString("SERVER", "Name", "y"),
                 EIniFileException)
        << name;
  }
}

// A file kept untouched is never written, whatever the save; the others are.
TEST(FormMemory, FilesKeptUntouchedAreNeverWritten) {
  TempFolder folder;
  folder.Write("Quillet.ini", "[SERVER]\r\nName=old\r\n");
  folder.Write("To.txt", "old\r\n");
  FormMemory memory(folder.File("Quillet.ini"), folder.Path());
  // Both paths are marked before any save; SaveList then refuses To.txt with kLeftAsItWas in its
  // message.
  memory.KeepUntouched({memory.SettingsPath(), memory.ListFilePath(RememberedList::Combo3)});

  try {
    memory.SaveList(RememberedList::Combo3, {"new"});
    FAIL() << "no error";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.Message(), "Cannot create file \"" + folder.File("To.txt") + "\". " + kLeftAsItWas);
  }
  // From.txt is not marked, so its save goes through.
  memory.SaveList(RememberedList::Combo2, {"from"});
  // SaveTexts and RememberServer both write the settings file, so both are refused.
  EXPECT_THROW(memory.SaveTexts({}), EIniFileException);
  EXPECT_THROW(memory.RememberServer("smtp.example.org"), EIniFileException);
  EXPECT_EQ(folder.Read("To.txt"), "old\r\n");
  EXPECT_EQ(folder.Read("From.txt"), "from\r\n");
  EXPECT_EQ(folder.Read("Quillet.ini"), "[SERVER]\r\nName=old\r\n");
}

// A user who never asks for the rows of copies gets no files of them; once a
// list has held an item, its file follows the list, emptied included.
TEST(FormMemory, ListsOfTheRowsShownOnDemandGetAFileOnceTheyHoldAnItem) {
  TempFolder folder;
  const FormMemory memory(folder.File("Quillet.ini"), folder.Path());
  // With no lists given, the five main lists still get files, To.txt written empty, but Cc, Bcc
  // and ReplyTo get none; TempFolder reads a missing file as "<missing>".
  memory.SaveLists({});
  for (const char* name : {"Cc.txt", "Bcc.txt", "ReplyTo.txt"}) EXPECT_EQ(folder.Read(name), "<missing>");
  EXPECT_EQ(folder.Read("To.txt"), "");

  memory.SaveList(RememberedList::Bcc, {"b@x", "a@x"});
  memory.SaveList(RememberedList::ReplyTo, {"r@x"});
  EXPECT_EQ(folder.Read("Bcc.txt"), "b@x\r\na@x\r\n");
  const auto lists = RestoredLists(memory);
  // Five main lists plus Bcc and ReplyTo; Cc still has no file and is not reported.
  ASSERT_EQ(lists.size(), 7u);
  EXPECT_EQ(lists[5], std::make_pair(RememberedList::Bcc, StringList{"b@x", "a@x"}));
  EXPECT_EQ(lists[6], std::make_pair(RememberedList::ReplyTo, StringList{"r@x"}));

  // The emptied list leaves an empty file rather than no file.
  memory.SaveList(RememberedList::Bcc, {});
  EXPECT_EQ(folder.Read("Bcc.txt"), "");
}

TEST(FormMemory, SavingStopsAtTheFirstListThatCannotBeWritten) {
  TempFolder folder;
  // From.txt (Combo2) is a directory: Body.txt, saved before it, holds "2", while To.txt, after
  // it, is never created.
  ASSERT_EQ(::mkdir(folder.File("From.txt").c_str(), 0700), 0);
  const FormMemory memory(folder.File("Quillet.ini"), folder.Path());
  EXPECT_THROW(memory.SaveLists({StringList{"1"}, StringList{"2"}, StringList{"3"},
                                 StringList{"4"}, StringList{"5"}}),
               EFCreateError);
  EXPECT_EQ(folder.Read("Body.txt"), "2\r\n");
  EXPECT_EQ(folder.Read("To.txt"), "<missing>");
}

TEST(FormMemory, ListFilesLiveInTheWorkingDirectoryWhenNoFolderIsGiven) {
  TempFolder folder;
  // With no list folder the names stay bare, so they resolve against the working directory; a
  // trailing slash on the folder is not doubled.
  const FormMemory memory(folder.File("Quillet.ini"), "");
  EXPECT_EQ(memory.ListFilePath(RememberedList::Combo2), "From.txt");
  EXPECT_EQ(FormMemory(folder.File("Quillet.ini"), folder.Path() + "/")
                .ListFilePath(RememberedList::Combo),
            folder.File("Theme1.txt"));
}

// Sets or clears an environment variable for one test.
class ScopedEnv {
 public:
  // The old value is kept before changing it, so the destructor can restore it or unset a variable
  // that was absent. name_ keeps only the pointer, so the name must outlive the object.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(FormMemory, TheSettingsFileStaysBesideAProgramInAWritableFolder) {
  TempFolder folder;
  // A writable program folder keeps Quillet.ini beside it, with or without a trailing slash.
  EXPECT_EQ(FormMemory::SettingsPathFor(folder.Path()), folder.File("Quillet.ini"));
  EXPECT_EQ(FormMemory::SettingsPathFor(folder.Path() + "/"), folder.File("Quillet.ini"));
}

// The program folder is "not writable" when it is a regular file's path: a
// test run as root may write into any folder, whatever its mode.
TEST(FormMemory, TheSettingsFileMovesToTheConfigFolderWhenTheProgramFolderIsNotWritable) {
  TempFolder folder;
  // A regular file named bin stands for the program folder, so no folder exists there to write
  // into.
  folder.Write("bin", "");
  {
    ScopedEnv config("XDG_CONFIG_HOME", folder.File("config"));
    const std::string path = FormMemory::SettingsPathFor(folder.File("bin"));
    // The quillet folder under XDG_CONFIG_HOME is created by SettingsPathFor itself.
    EXPECT_EQ(path, folder.File("config/quillet/Quillet.ini"));
    struct stat info {};
    EXPECT_EQ(::stat(folder.File("config/quillet").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
  }
  {
    // A relative XDG_CONFIG_HOME is not used; the path falls back to HOME/.config.
    ScopedEnv config("XDG_CONFIG_HOME", std::string("relative/ignored"));
    ScopedEnv home("HOME", folder.File("home"));
    EXPECT_EQ(FormMemory::SettingsPathFor(folder.File("bin")),
              folder.File("home/.config/quillet/Quillet.ini"));
  }
}

TEST(FormMemory, ListsFollowTheSettingsFileOnlyWhenItMovesToTheConfigFolder) {
  TempFolder folder;
  // When the settings stay beside the program, list paths stay bare names.
  EXPECT_EQ(FormMemory::ForProgramFolder(folder.Path()).ListFilePath(RememberedList::Combo3),
            "To.txt");
  folder.Write("bin", "");
  ScopedEnv config("XDG_CONFIG_HOME", folder.File("config"));
  const FormMemory moved = FormMemory::ForProgramFolder(folder.File("bin"));
  EXPECT_EQ(moved.SettingsPath(), folder.File("config/quillet/Quillet.ini"));
  // Once the settings file moves, the lists move with it into the same config folder.
  EXPECT_EQ(moved.ListFilePath(RememberedList::Combo3), folder.File("config/quillet/To.txt"));
}

}  // namespace
}  // namespace quillet
