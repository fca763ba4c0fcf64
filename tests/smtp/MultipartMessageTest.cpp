// Letters with attached files, written by the message writer and read back by
// Python's email package as a mail reader would: the structure, the file
// names, every byte of random files, and the size counted before writing.

#include <gtest/gtest.h>

#include <random>

#include "mail/MimeParameters.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/SystemLocale.h"
#include "platform/TimeZone.h"
#include "smtp/MessageClient.h"
#include "smtp/MessageSize.h"
#include "support/DataPhase.h"
#include "support/MemoryIOHandler.h"
#include "support/MimeReading.h"

namespace quillet {
namespace {

using testing::MemoryIOHandler;
using testing::Unstuffed;
using testing::ReadMessage;
using testing::ReadMessageParts;

// Hands its bytes over in blocks of the given sizes, in turn, so a Base64 line
// is cut across blocks in every way.
class BlockSource : public TQlPartSource {
 public:
  // blockSizes must be non-empty, with no zero entry, whenever bytes is non-empty; with empty
  // bytes the loop never runs, so the sizes are not read.
  BlockSource(std::string bytes, std::vector<size_t> blockSizes)
      : bytes_(std::move(bytes)), blockSizes_(std::move(blockSizes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  void ReadBlocks(const BlockSink& sink) override {
    size_t turn = 0;
    for (size_t at = 0; at < bytes_.size(); ++turn) {
      // Each block takes the next size in turn, cut to what is left: 10 bytes with sizes {3, 4} go
      // out as 3, 4 and 3.
      const size_t size = std::min(blockSizes_[turn % blockSizes_.size()], bytes_.size() - at);
      sink(std::string_view(bytes_).substr(at, size));
      at += size;
    }
  }

 private:
  std::string bytes_;
  std::vector<size_t> blockSizes_;
};

TQlAttachment StringAttachment(std::string name, std::string bytes,
                               std::string type = "application/octet-stream") {
  // The three fields are the file name, the content type and the source; the default type is the
  // one the structure test expects to read back for every file.
  return {std::move(name), std::move(type), std::make_shared<TQlStringSource>(std::move(bytes))};
}

class Multipart : public ::testing::Test {
 protected:
  // Every test starts from a complete plain UTF-8 8bit letter with two body lines, and overrides
  // only what it needs.
  Multipart() {
    writer_.SetIOHandler(&transport_);
    message_.From().SetText("a@example.com");
    message_.Recipients().SetAddressListText("b@example.com");
    message_.SetSubject("Files");
    message_.SetContentType("text/plain");
    message_.SetCharSet("UTF-8");
    message_.SetContentTransferEncoding("8bit");
    message_.SetBody({"Hello,", "the files."});
  }

  // Writes the message, checks its counted size, and reads it back.
  ReadMessage WriteAndRead() {
    // The size is counted before the write and compared with the unstuffed data, because the count
    // is of the message as stored, not of the doubled dots on the wire.
    const uint64_t counted = MessageSize(message_);
    writer_.WriteMessage(message_);
    const std::string data = Unstuffed(transport_.Sent());
    EXPECT_EQ(counted, data.size());
    return ReadMessageParts(data);
  }

  // The time zone, the locale and the clock are pinned, so anything the writer derives from them
  // is the same on every run.
  ScopedTimeZone zone_{"<+03>-3"};
  ScopedSystemLocale locale_{"ru_RU.UTF-8"};
  ScopedFixedClock clock_{EncodeDateTime(2026, 12, 9, 16, 5, 7)};
  MemoryIOHandler transport_;
  TQlMessageClient writer_;
  TQlMessage message_;
};

struct StructureCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  const char* charset;
  const char* contentType;
  const char* transfer;
  StringList body;
  // The text as the reader decodes it, in UTF-8 with each line ended by a single LF.
  const char* text;  // as read, UTF-8
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const StructureCase& row, std::ostream* out) { *out << row.name; }

class MultipartStructure : public Multipart, public ::testing::WithParamInterface<StructureCase> {};

TEST_P(MultipartStructure, ReadsBackAsTextPartThenFilesInOrder) {
  const StructureCase& row = GetParam();
  message_.SetCharSet(row.charset);
  message_.SetContentType(row.contentType);
  message_.SetContentTransferEncoding(row.transfer);
  message_.SetBody(row.body);
  // Files are attached in row order, and the loop below expects to read them back in that same
  // order.
  for (const auto& [name, bytes] : row.files) {
    message_.Attachments().push_back(StringAttachment(name, bytes));
  }
  const ReadMessage read = WriteAndRead();
  EXPECT_EQ(read.type, "multipart/mixed");
  EXPECT_EQ(read.textType, "text/plain");
  EXPECT_EQ(read.charset, row.charset);
  EXPECT_EQ(read.textTransfer, row.transfer);
  // The format parameter must come back only when the row's content type names flowed.
  EXPECT_EQ(read.format, std::string(row.contentType).find("flowed") != std::string::npos ? "flowed" : "");
  EXPECT_EQ(read.text, row.text);
  ASSERT_EQ(read.attachments.size(), row.files.size());
  for (size_t i = 0; i < row.files.size(); ++i) {
    EXPECT_EQ(read.attachments[i].fileName, row.files[i].first);
    EXPECT_EQ(read.attachments[i].bytes, row.files[i].second);
    EXPECT_EQ(read.attachments[i].contentType, "application/octet-stream");
  }
  // The reader may report no defect other than the ones DefectsBeyondNameFallback leaves out.
  EXPECT_EQ(read.DefectsBeyondNameFallback(), StringList{});
}

// "Привет" and "Файл" in code page 1251.
const std::string kPrivet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kFail1251 = "\xD4\xE0\xE9\xEB";

// The third file of SeveralFilesInOrder holds a NUL, CR LF and a dot line, and the ".", "--" body
// lines must stay text. EmptyTextAndEmptyFile checks that an empty body reads back as an empty
// text.
INSTANTIATE_TEST_SUITE_P(
    Letters, MultipartStructure,
    ::testing::Values(
        StructureCase{"OneFile", {{"a.bin", "\x01\x02\x03"}}, "UTF-8", "text/plain", "8bit",
                      {"Hello"}, "Hello\n"},
        StructureCase{"SeveralFilesInOrder",
                      {{"one.bin", "first"}, {"two.bin", std::string(1000, '\xFF')},
                       {"three.bin", std::string("\0\r\n.\r\n", 6)}},
                      "UTF-8", "text/plain", "7bit", {"Hi", ".", "--"}, "Hi\n.\n--\n"},
        StructureCase{"EmptyFile", {{"empty.dat", ""}}, "UTF-8", "text/plain", "7bit", {"x"}, "x\n"},
        StructureCase{"EmptyTextAndEmptyFile", {{"empty.dat", ""}}, "UTF-8", "text/plain", "7bit",
                      {}, ""},
        StructureCase{"TextInWindows1251", {{"a.bin", "data"}}, "windows-1251", "text/plain",
                      "8bit", {kPrivet1251, kFail1251}, "Привет\nФайл\n"},
        StructureCase{"TextInUtf8", {{"a.bin", "data"}}, "UTF-8", "text/plain", "8bit",
                      {"Привет 😀"}, "Привет 😀\n"},
        StructureCase{"FlowedText", {{"a.bin", "data"}}, "UTF-8", "text/plain; format=flowed",
                      "8bit", {"A long line ", "wrapped here."},
                      "A long line \nwrapped here.\n"},
        // The text's last line break, and an empty last line, are the text's own.
        StructureCase{"TextEndingInAnEmptyLine", {{"a.bin", "data"}}, "UTF-8", "text/plain",
                      "7bit", {"last", ""}, "last\n\n"},
        StructureCase{"QuotedPrintableTextEndingInAnEmptyLine", {{"a.bin", "data"}}, "UTF-8",
                      "text/plain", "quoted-printable", {"Привет", ""}, "Привет\n\n"}),
    [](const ::testing::TestParamInfo<StructureCase>& info) { return info.param.name; });

TEST_F(Multipart, QuotedPrintableTextPartDecodesToTheText) {
  message_.SetContentTransferEncoding("quoted-printable");
  // The = has to be escaped, and the 1200-character line must be wrapped with soft breaks that the
  // reader joins back into one line.
  message_.SetBody({"Привет = привет", std::string(1200, 'a')});
  message_.Attachments().push_back(StringAttachment("a.bin", "data"));
  const ReadMessage read = WriteAndRead();
  EXPECT_EQ(read.text, "Привет = привет\n" + std::string(1200, 'a') + "\n");
}

TEST_F(Multipart, TopLevelTransferFollowsTheTextPart) {
  message_.Attachments().push_back(StringAttachment("a.bin", "data"));
  // Each pair is a text transfer and the top-level header line it should give; an empty line means
  // no Content-Transfer-Encoding header at the top at all.
  for (const auto& [text, top] : std::vector<std::pair<std::string, std::string>>{
           {"8bit", "Content-Transfer-Encoding: 8bit"}, {"7bit", ""}, {"quoted-printable", ""}}) {
    message_.SetContentTransferEncoding(text);
    const StringList headers = message_.BuildHeaders()->Lines();
    const bool found = std::find(headers.begin(), headers.end(), top) != headers.end();
    const bool any = std::any_of(headers.begin(), headers.end(), [](const std::string& line) {
      // An rfind at position 0 is a starts-with test.
      return line.rfind("Content-Transfer-Encoding", 0) == 0;
    });
    // With an empty expectation the case passes only when no header starts with the name;
    // otherwise that exact line must be present. A multipart top level carries 8bit, but never
    // quoted-printable.
    EXPECT_EQ(top.empty() ? !any : found, true) << text;
  }
}

TEST_F(Multipart, BoundaryFoundInTheTextIsReplaced) {
  message_.SetBoundary("=_Quillet_fixed");
  // The first body line is exactly the delimiter line of the fixed boundary, so the writer must
  // choose another boundary or the reader would split the text there.
  message_.SetBody({"--=_Quillet_fixed", "text"});
  message_.SetContentTransferEncoding("7bit");
  message_.Attachments().push_back(StringAttachment("a.bin", "data"));
  const ReadMessage read = WriteAndRead();
  EXPECT_NE(read.boundary, "=_Quillet_fixed");
  // The replacement boundary keeps the writer's prefix.
  EXPECT_EQ(read.boundary.rfind("=_Quillet_", 0), 0u);
  EXPECT_EQ(read.text, "--=_Quillet_fixed\ntext\n");
  ASSERT_EQ(read.attachments.size(), 1u);
  EXPECT_EQ(read.attachments[0].bytes, "data");
}

struct NameCase {
  const char* name;
  std::string fileName;
};

void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }

class AttachmentNames : public Multipart, public ::testing::WithParamInterface<NameCase> {};

TEST_P(AttachmentNames, ReaderGetsTheExactNameAndNoLineIsLong) {
  message_.Attachments().push_back(StringAttachment(GetParam().fileName, "bytes"));
  const ReadMessage read = WriteAndRead();
  ASSERT_EQ(read.attachments.size(), 1u);
  EXPECT_EQ(read.attachments[0].fileName, GetParam().fileName);
  EXPECT_EQ(read.attachments[0].bytes, "bytes");
  EXPECT_EQ(read.DefectsBeyondNameFallback(), StringList{});
  // 78 is the recommended line length of RFC 5322, so long or encoded names must be split across
  // several header lines.
  for (const std::string& line : transport_.SentLines()) EXPECT_LE(line.size(), 78u) << line;
}

std::string Repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// LooksLikeEncodedWord must come back literally, not decoded. LongAscii is 204 characters, far
// past one line. The last name is 116 two-byte letters plus ".txt", which comes to 236 bytes.
INSTANTIATE_TEST_SUITE_P(
    Names, AttachmentNames,
    ::testing::Values(NameCase{"PlainAscii", "report-2026.pdf"},
                      NameCase{"Cyrillic", "Отчёт за март.pdf"},
                      NameCase{"Emoji", "🎉 party 😀.jpg"},
                      // Blanks inside (readers trim those at the ends, whatever the form).
                      NameCase{"Blanks", "my  two  blanks .txt"},
                      NameCase{"Quotes", "say \"hi\".txt"},
                      NameCase{"Semicolons", "a;b; c.txt"},
                      NameCase{"Backslash", "dir\\file.txt"},
                      NameCase{"PercentAndApostrophe", "100% it's.txt"},
                      NameCase{"LooksLikeEncodedWord", "=?UTF-8?B?SGk=?=.txt"},
                      NameCase{"LongAscii", Repeated("abcdefghij", 20) + ".txt"},
                      // 120 Cyrillic letters: 240 bytes, near the file system's 255.
                      NameCase{"CyrillicNearTheNameLimit", Repeated("Ж", 116) + ".txt"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// Random files of 0 to a few hundred KB, handed over in awkward blocks.
TEST_F(Multipart, RandomFilesComeBackByteForByte) {
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> byte(0, 255);
  // 0 to 3 bytes cover each Base64 padding case; 57 bytes fill one 76-character Base64 line, so
  // 56, 57, 58 and 114 sit around line ends; 65535 and 65536 sit around 64 KiB; 300001 leaves one
  // byte over a multiple of 3.
  const std::vector<size_t> sizes = {0, 1, 2, 3, 56, 57, 58, 114, 1000, 65535, 65536, 300001};
  std::vector<std::string> files;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string bytes(sizes[i], '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    files.push_back(bytes);
    // The first and third sizes change with i, so each file is cut at different offsets, while 56
    // and 57 fall on either side of a whole Base64 line.
    const std::vector<size_t> blocks = {1 + i, 56, 4096 + i * 7, 57};
    message_.Attachments().push_back({"file" + std::to_string(i) + ".bin",
                                      "application/octet-stream",
                                      std::make_shared<BlockSource>(bytes, blocks)});
  }
  const ReadMessage read = WriteAndRead();
  ASSERT_EQ(read.attachments.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(read.attachments[i].fileName, "file" + std::to_string(i) + ".bin");
    // EXPECT_TRUE on the comparison keeps a failure from printing hundreds of kilobytes of bytes.
    EXPECT_TRUE(read.attachments[i].bytes == files[i]) << "file " << i;
  }
  EXPECT_EQ(read.DefectsBeyondNameFallback(), StringList{});
  for (const std::string& line : transport_.SentLines()) EXPECT_LE(line.size(), 78u);
}

// The counted size is what goes on the wire, for each transfer form of a
// letter without files too.
TEST_F(Multipart, SizeCountedIsTheSizeWrittenForEveryBodyForm) {
  // Each line changes the size in its own way: the dot, an empty line, non-ASCII text, 1100
  // characters past the 998-byte line limit, a bare CR and an embedded CR LF.
  const StringList body = {".dot", "", "Привет", std::string(1100, 'x'), "bare\rCR", "a\r\nb"};
  for (const char* transfer : {"7bit", "8bit", "quoted-printable"}) {
    for (const bool files : {false, true}) {
      TQlMessage message;
      message.From().SetText("a@example.com");
      message.Recipients().SetAddressListText("b@example.com");
      message.SetBody(body);
      message.SetContentType("text/plain");
      message.SetCharSet("UTF-8");
      message.SetContentTransferEncoding(transfer);
      if (files) message.Attachments().push_back(StringAttachment("x", "abc"));
      MemoryIOHandler transport;
      TQlMessageClient writer;
      writer.SetIOHandler(&transport);
      const uint64_t counted = MessageSize(message);
      writer.WriteMessage(message);
      // The transfer name and the files flag tell which of the six cases failed.
      EXPECT_EQ(counted, Unstuffed(transport.Sent()).size()) << transfer << files;
    }
  }
}

// The write work runs once, with the message's size as its total.
TEST_F(Multipart, ProgressRunsOverTheWholeMessage) {
  // 200000 bytes make the write span many sends, so progress is reported more than once.
  message_.Attachments().push_back(StringAttachment("big.bin", std::string(200000, 'z')));
  const uint64_t size = MessageSize(message_);
  std::vector<int64_t> totals;
  int64_t last = 0;
  int ends = 0;
  writer_.SetOnWorkBegin([&](TQlComponent&, TWorkMode mode, int64_t total) {
    if (mode == TWorkMode::wmWrite) totals.push_back(total);
  });
  writer_.SetOnWork([&](TQlComponent&, TWorkMode mode, int64_t count) {
    if (mode == TWorkMode::wmWrite) last = count;
  });
  writer_.SetOnWorkEnd([&](TQlComponent&, TWorkMode mode) {
    if (mode == TWorkMode::wmWrite) ++ends;
  });
  writer_.WriteMessage(message_);
  // Progress must begin exactly once, with the counted size as its total.
  EXPECT_EQ(totals, std::vector<int64_t>{static_cast<int64_t>(size)});
  // The last count must equal every byte sent, headers included.
  EXPECT_EQ(static_cast<uint64_t>(last), transport_.Sent().size());
  EXPECT_EQ(ends, 1);
}

// Past 2 GiB and 4 GiB neither the total nor the running count wraps: a file
// said to be 5 GiB long gives the total, and counts reported as the sends
// would report them run past it.
TEST_F(Multipart, ProgressCountsPastTwoGibibytes) {
  class Huge : public TQlPartSource {
   public:
    // The source claims 5 GiB but throws if it is read, so the writer fails after progress has
    // begun and before any of the file goes out.
    uint64_t Size() const override { return 5ull << 30; }
    void ReadBlocks(const BlockSink&) override { throw EFOpenError("not read here"); }
  };
  message_.Attachments().push_back({"huge.bin", "application/octet-stream", std::make_shared<Huge>()});
  const uint64_t size = MessageSize(message_);
  // MessageSize returns without throwing, so it relies on Size() alone; headers and Base64 growth
  // put the total above the file's own 5 GiB.
  ASSERT_GT(size, 5ull << 30);
  std::vector<int64_t> totals;
  std::vector<int64_t> counts;
  writer_.SetOnWorkBegin([&](TQlComponent&, TWorkMode mode, int64_t total) {
    if (mode == TWorkMode::wmWrite) totals.push_back(total);
  });
  writer_.SetOnWork([&](TQlComponent&, TWorkMode mode, int64_t count) {
    if (mode == TWorkMode::wmWrite) counts.push_back(count);
  });
  // The source's error reaches the caller unchanged.
  EXPECT_THROW(writer_.WriteMessage(message_), EFOpenError);
  EXPECT_EQ(totals, std::vector<int64_t>{static_cast<int64_t>(size)});

  // Counts from the failed write are dropped, so only the calls made directly below are checked.
  counts.clear();
  writer_.BeginProgress(TWorkMode::wmWrite, static_cast<int64_t>(size));
  // Three steps of INT32_MAX give running sums up to 3 * 2147483647 = 6442450941, which is past
  // both 2^31 and 2^32.
  for (int send = 0; send < 3; ++send) writer_.AddProgress(TWorkMode::wmWrite, INT32_MAX);
  writer_.EndProgress(TWorkMode::wmWrite);
  EXPECT_EQ(counts, (std::vector<int64_t>{INT32_MAX, 2ll * INT32_MAX, 3ll * INT32_MAX}));
}

// A source that fails leaves the message unfinished: the error goes on.
TEST_F(Multipart, FailingSourceStopsTheMessage) {
  class Failing : public TQlPartSource {
   public:
    uint64_t Size() const override { return 100; }
    void ReadBlocks(const BlockSink& sink) override {
      // One 57-byte block, a whole Base64 line, goes out before the failure, so the part is cut
      // off partway through.
      sink(std::string(57, 'a'));
      throw EQlException("The file \"x\" changed");
    }
  };
  message_.Attachments().push_back({"x", "application/octet-stream", std::make_shared<Failing>()});
  // The writer passes the source's exception on instead of finishing the message.
  EXPECT_THROW(writer_.WriteMessage(message_), EQlException);
}

}  // namespace
}  // namespace quillet
