// The body file read again on every visit: the same lines each time, and an
// error, never other lines, once the file is not the one first read.

#include "app/letter/BodyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/Errors.h"
#include "platform/TextUtils.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::TempFolder;

const std::string kMark = "\xEF\xBB\xBF";
// A CR LF split by the 64 KiB blocks the file is read in, a long line, a
// leading dot and a line without its line end.
const std::string kText = kMark + std::string(65535, 'a') + "\r\n" + ".b\n" +
                          std::string(200000, 'c') + "\r" + "\n\n\xD0\xAF\nd";

StringList LinesOf(const LineText& text) {
  StringList lines;
  text.ForEachLine([&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// The modification time set back to what it was, as a careless tool might.
void KeepTimes(const std::string& path, const std::function<void()>& change) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  change();
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(BodyFile, GivesTheFilesLinesOnEveryVisitWithoutHoldingThem) {
  TempFolder folder;
  folder.Write("body.txt", kText);
  LineText text;
  ASSERT_EQ(ReadBodyFile(folder.File("body.txt"), kMark, text), 0);
  const StringList expected = SplitLines(kText.substr(kMark.size()));
  EXPECT_EQ(LinesOf(text), expected);
  EXPECT_EQ(LinesOf(text), expected);
  EXPECT_EQ(text.LineCount(), expected.size());
  EXPECT_FALSE(text.IsAscii());
  EXPECT_TRUE(text.IsValidUtf8());
  EXPECT_EQ(text.LongestLine(), 200000u);
}

TEST(BodyFile, AFileThatIsNoLongerTheOneReadGivesAnErrorNamingIt) {
  struct Row {
    const char* name;
    std::function<void(const TempFolder&)> change;
  };
  const Row rows[] = {
      {"grown", [](const TempFolder& f) { f.Write("body.txt", kText + "\nmore\n"); }},
      {"shrunk", [](const TempFolder& f) { f.Write("body.txt", "short\n"); }},
      {"same size, new time",
       [](const TempFolder& f) {
         std::string changed = kText;
         changed.back() = 'e';
         f.Write("body.txt", changed);
         const timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
         ::utimensat(AT_FDCWD, f.File("body.txt").c_str(), times, 0);
       }},
      {"other lines, old time",
       [](const TempFolder& f) {
         KeepTimes(f.File("body.txt"), [&f] {
           std::string changed = kText;
           changed.back() = '\xFF';  // no longer UTF-8
           f.Write("body.txt", changed);
         });
       }},
      {"gone", [](const TempFolder& f) { ::unlink(f.File("body.txt").c_str()); }},
  };
  for (const Row& row : rows) {
    TempFolder folder;
    folder.Write("body.txt", kText);
    LineText text;
    ASSERT_EQ(ReadBodyFile(folder.File("body.txt"), kMark, text), 0);
    row.change(folder);
    try {
      LinesOf(text);
      ADD_FAILURE() << row.name << ": no error";
    } catch (const EStreamError& error) {
      EXPECT_EQ(error.Message(), "The file \"" + folder.File("body.txt") +
                                     "\" changed while the letter was sent; nothing was delivered.")
          << row.name;
    }
  }
}

TEST(BodyFile, APipeIsReadOnceAndKept) {
  TempFolder folder;
  const std::string fifo = folder.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string bytes = "one\r\ntwo";
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
  });
  LineText text;
  const int error = ReadBodyFile(fifo, kMark, text);
  writer.join();
  ASSERT_EQ(error, 0);
  EXPECT_EQ(LinesOf(text), (StringList{"one", "two"}));
  EXPECT_EQ(LinesOf(text), (StringList{"one", "two"}));
}

TEST(BodyFile, ReportsTheFailingCallsErrno) {
  TempFolder folder;
  LineText text;
  EXPECT_EQ(ReadBodyFile(folder.File("none.txt"), kMark, text), ENOENT);
  EXPECT_EQ(ReadBodyFile(folder.Path(), kMark, text), EISDIR);
}

// Files of /proc say they hold nothing, and some change at every reading
// (/proc/uptime): read once, their lines are kept, so the send never calls
// them "changed".
TEST(BodyFile, AFileWhoseStatusHidesItsSizeIsHeld) {
  for (const char* path : {"/proc/version", "/proc/uptime"}) {
    LineText text;
    ASSERT_EQ(ReadBodyFile(path, kMark, text), 0) << path;
    const StringList first = LinesOf(text);
    ASSERT_FALSE(first.empty()) << path;
    EXPECT_EQ(LinesOf(text), first) << path;
    EXPECT_EQ(LinesOf(text), first) << path;
  }
}

}  // namespace
}  // namespace quillet
