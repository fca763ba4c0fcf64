/*
 * Tests the readers of stored files: ReadFileLines and ReadStreamLines feed a file or a descriptor
 * into a LineSplitter, and ReadFileContent fills a string whole; each returns 0 or the failing
 * call's errno. kText puts its CR at byte 65535, the last of the first 64 KiB block, and its LF at
 * byte 65536, the first of the second, so the splitter must join a line end split across blocks.
 */
#include "app/stored/FileAccess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::TempFolder;

// A CR LF split by the 64 KiB blocks the file is read in, and a line much
// longer than a block.
const std::string kText =
    std::string(65535, 'a') + "\r\n" + "b\n" + std::string(200000, 'c') + "\r" + "\n\nd";

// Block-wise reading must give exactly the lines SplitLines finds in the whole string at once.
TEST(ReadFileLines, GivesTheLinesOfTheWholeFile) {
  TempFolder folder;
  folder.Write("body.txt", kText);
  LineSplitter splitter;
  ASSERT_EQ(ReadFileLines(folder.File("body.txt"), splitter), 0);
  EXPECT_EQ(splitter.Finish(), SplitLines(kText));
}

TEST(ReadFileLines, FillsATextWithTheLinesOfTheWholeFile) {
  TempFolder folder;
  folder.Write("body.txt", kText);
  LineText text;
  // Built with a LineText, the splitter stores the lines there, and they are read back through
  // ForEachLine.
  LineSplitter splitter(text, {});
  ASSERT_EQ(ReadFileLines(folder.File("body.txt"), splitter), 0);
  splitter.Finish();
  StringList lines;
  text.ForEachLine([&lines](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, SplitLines(kText));
}

TEST(ReadFileLines, ReportsTheFailingCallsErrno) {
  TempFolder folder;
  LineSplitter splitter;
  EXPECT_EQ(ReadFileLines(folder.File("none.txt"), splitter), ENOENT);
  // A directory opens but cannot be read, giving EISDIR rather than ENOENT.
  EXPECT_EQ(ReadFileLines(folder.Path(), splitter), EISDIR);
}

TEST(ReadStreamLines, ReadsAPipeToItsEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The writer runs on its own thread because a full pipe would block it until the reader drains
  // it; its 1000-byte pieces make the reader see short reads.
  std::thread writer([&] {
    for (size_t at = 0; at < kText.size(); at += 1000) {
      const std::string_view piece = std::string_view(kText).substr(at, 1000);
      if (::write(ends[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
    }
    ::close(ends[1]);
  });
  LineSplitter splitter;
  const int error = ReadStreamLines(ends[0], splitter);
  // Joined before closing the read end, so the writer never writes into a closed pipe.
  writer.join();
  ::close(ends[0]);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(splitter.Finish(), SplitLines(kText));
}

TEST(ReadFileContent, ReadsABigFileWhole) {
  TempFolder folder;
  folder.Write("body.txt", kText);
  // Starting with "old" shows that the content is replaced, not appended to.
  std::string content = "old";
  ASSERT_EQ(ReadFileContent(folder.File("body.txt"), content), 0);
  EXPECT_EQ(content, kText);
}

// The limit counts what is read: a file of /proc says it holds nothing.
TEST(ReadFileContent, TheLimitCountsTheBytesRead) {
  std::string content;
  ASSERT_EQ(ReadFileContent("/proc/self/status", content), 0);
  ASSERT_GT(content.size(), 10u);
  // With a limit of 10 the read stops with EFBIG once more bytes arrive, and the partly read
  // content is cleared.
  EXPECT_EQ(ReadFileContent("/proc/self/status", content, 10), EFBIG);
  EXPECT_EQ(content, "");
}

}  // namespace
}  // namespace quillet
