// Files typed on threads of their own while the caller goes on.

#include "app/letter/AttachmentTyping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::TempFolder;

std::vector<AttachmentFile> Checked(const TempFolder& folder, int count) {
  std::vector<AttachmentFile> files;
  for (int i = 0; i < count; ++i) {
    const std::string name = "file" + std::to_string(i) + (i % 2 ? ".txt" : ".pdf");
    folder.Write(name, i % 2 ? "line " + std::to_string(i) + "\n" : "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    files.push_back(InspectAttachment(folder.File(name)));
  }
  return files;
}

// Every file gets the type and charset typing it alone gives, in its own
// place, and the end is told once.
TEST(AttachmentTyping, TypesEveryFileInItsPlaceAndSaysWhenDone) {
  const TempFolder folder;
  const std::vector<AttachmentFile> files = Checked(folder, 40);
  std::atomic<int> done{0};
  TAttachmentTyping typing(files, [&done] { ++done; });
  const std::vector<AttachmentFile>& typed = typing.Wait();
  ASSERT_EQ(typed.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    AttachmentFile alone = files[i];
    TypeAttachment(alone);
    EXPECT_EQ(typed[i].path, files[i].path);
    EXPECT_EQ(typed[i].contentType, alone.contentType) << files[i].name;
    EXPECT_EQ(typed[i].charset, alone.charset) << files[i].name;
  }
  EXPECT_EQ(typed[1].contentType, "text/plain");
  EXPECT_EQ(typed[1].charset, "us-ascii");
  EXPECT_EQ(done, 1);
  // Typed files are remembered: the next check of them is typed already.
  EXPECT_EQ(CheckAttachment(files[0].path).contentType, typed[0].contentType);
}

// Files that were typed need no thread, and the end is told at once.
TEST(AttachmentTyping, NothingToTypeIsDoneAtOnce) {
  const TempFolder folder;
  std::vector<AttachmentFile> files = Checked(folder, 2);
  for (AttachmentFile& file : files) file.contentType = "application/x-made-up";
  int done = 0;
  TAttachmentTyping typing(files, [&done] { ++done; });
  EXPECT_EQ(done, 1);
  EXPECT_EQ(typing.Wait()[1].contentType, "application/x-made-up");
}

// A file gone between its check and its typing: the first such file in the
// letter's order is the error, however the threads met them, and asking again
// says the same.
TEST(AttachmentTyping, FirstFileThatCannotBeTypedIsTheError) {
  const TempFolder folder;
  const std::vector<AttachmentFile> files = Checked(folder, 30);
  std::remove(files[7].path.c_str());
  std::remove(files[21].path.c_str());
  TAttachmentTyping typing(files);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      typing.Wait();
      FAIL() << "a file that is gone was typed";
    } catch (const EQlAttachmentError& error) {
      EXPECT_NE(error.Message().find("file7.txt"), std::string::npos) << error.Message();
    }
  }
}

}  // namespace
}  // namespace quillet
