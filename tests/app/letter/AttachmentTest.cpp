// Files checked before a letter with them is sent, their media types, and the
// source that reads them while the letter is written.

#include "app/letter/Attachment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "app/letter/MediaType.h"
#include "platform/Errors.h"
#include "platform/SystemLocale.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::TempFolder;

// The message of the error InspectAttachment raises, or "<accepted>".
std::string Refusal(const std::string& path) {
  try {
    InspectAttachment(path);
    return "<accepted>";
  } catch (const EQlAttachmentError& error) {
    return error.Message();
  }
}

// The file as a letter takes it: checked, then typed.
AttachmentFile CheckedAttachment(const std::string& path) {
  AttachmentFile file = CheckAttachment(path);
  TypeCheckedAttachment(file);
  return file;
}

class AttachmentCheck : public ::testing::Test {
 protected:
  TempFolder folder_;
};

// A text file's charset comes from all its bytes, not the first ones the type
// is told from, nor one read block; the ANSI code page's only where the bytes
// are neither ASCII nor UTF-8.
TEST_F(AttachmentCheck, TextFilesGetTheCharsetOfAllTheirBytes) {
  const ScopedSystemLocale russian("ru_RU.UTF-8");
  const std::string ascii(70000, 'a');
  const size_t block = 57 * 1150;  // one read
  const struct {
    const char* name;
    std::string bytes;
    const char* charset;
  } rows[] = {
      {"ascii.txt", "plain text\n", "us-ascii"},
      {"empty.txt", "", "us-ascii"},
      {"utf8.txt", "Привет, мир\n", "utf-8"},
      {"cp1251.txt", "\xCF\xF0\xE8\xE2\xE5\xF2\n", "windows-1251"},
      {"late-utf8.txt", ascii.substr(0, block - 1) + "Ж\n", "utf-8"},
      {"late-cp1251.txt", ascii + "\xC6\n", "windows-1251"},
      {"cut-utf8.txt", ascii + "\xD0", "windows-1251"},
      {"utf16.txt", std::string("\xFF\xFEh\0i\0\n\0", 8), "utf-16le"},
      {"blob.bin", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), ""},
  };
  for (const auto& row : rows) {
    folder_.Write(row.name, row.bytes);
    const AttachmentFile file = CheckedAttachment(folder_.File(row.name));
    EXPECT_EQ(file.charset, row.charset) << row.name << " " << file.contentType;
    EXPECT_EQ(MessageAttachment(file).charset, row.charset) << row.name;
  }
}

// Each is refused by name before anything could block on it: a FIFO with
// no writer and /dev/zero would hold a program that opened or read them.
TEST_F(AttachmentCheck, WhatIsNotARegularReadableFileIsRefusedByName) {
  ASSERT_EQ(::mkfifo(folder_.File("pipe").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder_.File("sock");
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::string path;
    std::string why;
  } rows[] = {
      {folder_.File("missing.pdf"), "it does not exist"},
      {folder_.Path(), "it is a folder"},
      {folder_.File("pipe"), "not a regular file"},
      {socketPath, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {folder_.File("name\xFF.txt"), "its name is not UTF-8 text"},
      {"", "no file name"},
  };
  for (const auto& row : rows) {
    const std::string message = Refusal(row.path);
    EXPECT_NE(message.find(row.why), std::string::npos) << row.path << ": " << message;
    if (!row.path.empty() && row.path.find('\xFF') == std::string::npos) {
      EXPECT_NE(message.find("\"" + row.path + "\""), std::string::npos) << message;
    }
  }
  ::close(listener);
}

TEST_F(AttachmentCheck, UnreadableFileIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  folder_.Write("secret.txt", "x");
  ASSERT_EQ(::chmod(folder_.File("secret.txt").c_str(), 0), 0);
  EXPECT_NE(Refusal(folder_.File("secret.txt")).find("Permission denied"), std::string::npos);
}

TEST_F(AttachmentCheck, EmptyFileAndLinkedFileAreAccepted) {
  folder_.Write("empty.dat", "");
  const AttachmentFile empty = InspectAttachment(folder_.File("empty.dat"));
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(empty.name, "empty.dat");
  EXPECT_EQ(AttachmentMediaType(empty), "application/octet-stream");

  folder_.Write("real.txt", "hello");
  ASSERT_EQ(::symlink(folder_.File("real.txt").c_str(), folder_.File("link.txt").c_str()), 0);
  const AttachmentFile linked = InspectAttachment(folder_.File("link.txt"));
  EXPECT_EQ(linked.name, "link.txt");
  EXPECT_EQ(linked.size, 5u);
}

TEST_F(AttachmentCheck, MediaTypeFromContentThenName) {
  const struct {
    const char* name;
    std::string bytes;
    const char* type;
  } rows[] = {
      {"scan.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n", "application/pdf"},
      // The content wins over a wrong name.
      {"photo.txt", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 29),
       "image/png"},
      {"table.csv", "a,b\n1,2\n", "text/csv"},
      {"notes.txt", "plain words\n", "text/plain"},
      {"data.unknownext", std::string("\x01\xFE\x00\x7F\x80\x13", 6), "application/octet-stream"},
      {"empty", "", "application/octet-stream"},
  };
  for (const auto& row : rows) EXPECT_EQ(MediaTypeOf(row.bytes, row.name), row.type) << row.name;
}

// A file checked once is afterwards only looked at through its status: the
// same status gives the first answer (even where the bytes changed in
// place behind a restored time), another status a new check and type.
TEST_F(AttachmentCheck, CheckedFileIsTakenAgainFromItsStatusAlone) {
  const std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n";
  const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 29);
  const std::string path = folder_.File("doc.bin");
  folder_.Write("doc.bin", pdf);
  const AttachmentFile checked = InspectAttachment(path);
  EXPECT_EQ(checked.contentType, "");
  EXPECT_EQ(CheckedAttachment(path).contentType, "application/pdf");

  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::string samePdfSize = png + std::string(pdf.size() - png.size(), '\0');
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  std::fwrite(samePdfSize.data(), 1, samePdfSize.size(), file);
  std::fclose(file);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(CheckedAttachment(path).contentType, "application/pdf");

  const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  const AttachmentFile again = CheckedAttachment(path);
  EXPECT_EQ(again.contentType, "image/png");
  EXPECT_EQ(again.modifiedNs, (static_cast<int64_t>(before.st_mtim.tv_sec) + 10) * 1'000'000'000);

  std::remove(path.c_str());
  EXPECT_THROW(CheckedAttachment(path), EQlAttachmentError);
}

class AttachmentRead : public AttachmentCheck {
 protected:
  std::string ReadAll(AttachmentFileSource& source) {
    std::string bytes;
    source.ReadBlocks([&](std::string_view block) { bytes.append(block); });
    return bytes;
  }
};

TEST_F(AttachmentRead, UnchangedFileIsReadWhole) {
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  folder_.Write("big.bin", bytes);
  AttachmentFileSource source(InspectAttachment(folder_.File("big.bin")));
  EXPECT_EQ(source.Size(), bytes.size());
  EXPECT_TRUE(ReadAll(source) == bytes);
}

// What happened to the file between the check and the read.
TEST_F(AttachmentRead, FileChangedOrGoneSinceTheCheckIsRefused) {
  const struct {
    const char* name;
    void (*change)(const TempFolder&);
    const char* why;
  } rows[] = {
      {"grown", [](const TempFolder& f) { f.Write("f.bin", "0123456789+"); }, "changed"},
      {"shrunk", [](const TempFolder& f) { f.Write("f.bin", "01234"); }, "changed"},
      {"replaced by another of the same size",
       [](const TempFolder& f) {
         f.Write("other.bin", "abcdefghij");
         std::rename(f.File("other.bin").c_str(), f.File("f.bin").c_str());
       },
       "changed"},
      {"removed", [](const TempFolder& f) { std::remove(f.File("f.bin").c_str()); }, "removed"},
  };
  for (const auto& row : rows) {
    folder_.Write("f.bin", "0123456789");
    AttachmentFileSource source(InspectAttachment(folder_.File("f.bin")));
    row.change(folder_);
    try {
      ReadAll(source);
      ADD_FAILURE() << row.name << ": read without an error";
    } catch (const EQlAttachmentError& error) {
      EXPECT_NE(error.Message().find(row.why), std::string::npos) << row.name << ": " << error.Message();
      EXPECT_NE(error.Message().find(folder_.File("f.bin")), std::string::npos) << error.Message();
    }
  }
}

// Files of /proc say they hold nothing and those of /sys a page: each is
// read whole at the check, so the letter carries what was read then.
TEST_F(AttachmentRead, FileWhoseStatusHidesItsSizeIsReadAtTheCheck) {
  for (const char* path : {"/proc/version", "/sys/devices/system/cpu/online"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;  // not every machine has it
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(content.empty()) << path;
    AttachmentFileSource source(InspectAttachment(path));
    EXPECT_EQ(source.Size(), content.size()) << path;
    EXPECT_EQ(ReadAll(source), content) << path;
    EXPECT_EQ(ReadAll(source), content) << path;
  }
}

}  // namespace
}  // namespace quillet
