// The local record of sent letters, read back by Python's mailbox module.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "app/filing/SendAndFile.h"
#include "app/filing/SentMessageFile.h"
#include "app/filing/SentRecord.h"
#include "platform/Errors.h"
#include "platform/TimeZone.h"
#include "smtp/SMTP.h"
#include "support/AiosmtpdServer.h"
#include "support/ChildProcess.h"
#include "support/SendHelpers.h"
#include "support/TempFolder.h"
#include "support/TextPatterns.h"

namespace quillet {
namespace {

using testing::TempFolder;

// One entry as read back by Python's mailbox module.
struct MboxEntry {
  std::string from;  // the separator line after "From "
  std::string data;  // the entry with mboxrd escaping removed
};

// Every entry as mailbox.mbox reads it, one ">" taken from each ^>+"From ".
std::vector<MboxEntry> ReadMbox(const std::string& path) {
  // For each entry the script prints the From_ line, then the data's byte length, then the data.
  // The C++ loop can then split entries whose bodies hold newlines or any other bytes.
  const char* script =
      "import mailbox, re, sys\n"
      "out = sys.stdout.buffer\n"
      "for key, message in mailbox.mbox(sys.argv[1]).iteritems():\n"
      "    data = re.sub(rb'(?m)^>(>*From )', rb'\\1', mailbox.mbox(sys.argv[1]).get_bytes(key))\n"
      "    out.write(message.get_from().encode() + b'\\n' + str(len(data)).encode() + b'\\n' + "
      "data)\n";
  const auto result = testing::RunChild("/usr/bin/python3", {"-c", script, path});
  // A failing script shows its stderr and leaves result.out for the loop below to split.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<MboxEntry> entries;
  // Each record runs from the start to the first LF for the From_ text, then to the next LF for
  // the decimal length, then exactly that many bytes. at then moves just past the data. Empty
  // output gives no entries.
  for (size_t at = 0; at < result.out.size();) {
    const size_t fromEnd = result.out.find('\n', at);
    const size_t lengthEnd = result.out.find('\n', fromEnd + 1);
    const size_t length = std::stoul(result.out.substr(fromEnd + 1, lengthEnd - fromEnd - 1));
    entries.push_back(
        {result.out.substr(at, fromEnd - at), result.out.substr(lengthEnd + 1, length)});
    at = lengthEnd + 1 + length;
  }
  return entries;
}

// The server hands back CRLF line ends while the mbox holds LF, so the delivered text is converted
// before comparing.
std::string WithLfEnds(const std::string& text) { return testing::ReplaceAll(text, "\r\n", "\n"); }

// The first body has lines that mboxrd must quote (From, >From, >>From followed by a blank) and
// near misses it must leave (a bare From, Fromage, an indented From). The second has a non-ASCII
// line, a lone dot and an empty line.
TEST(SentRecord, EachDeliveredLetterIsOneEntryEqualToWhatTheServerReceived) {
  testing::AiosmtpdServer smtp;
  TempFolder folder;
  SentFiling filing;
  filing.recordPath = folder.File("sent.mbox");
  const StringList bodies[] = {
      {"From the start", ">From quoted", ">>From twice", "From", "Fromage", " From indented"},
      {"Второе письмо", ".", ""},
  };
  for (const auto& body : bodies) {
    LetterForm form = testing::LoopbackLetterForm(smtp.Port());
    form.login = "quillet";
    form.password = "s3cret";
    form.lines = body;
    TQlSMTP client;
    // SendAndFile delivers the letter and appends it to the record. An empty recordFailure means
    // the append raised no complaint.
    const FilingOutcome outcome = SendAndFile(client, std::move(form), filing);
    EXPECT_EQ(outcome.recordFailure, "");
  }
  const auto delivered = smtp.Letters(2);
  const auto entries = ReadMbox(filing.recordPath);
  ASSERT_EQ(delivered.size(), 2u);
  ASSERT_EQ(entries.size(), 2u);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Each entry's data equals the delivered letter apart from line ends, so the quoting was
    // undone exactly.
    EXPECT_EQ(entries[i].data, WithLfEnds(delivered[i].data));
    // rfind at position 0 tests that the From_ text starts with the sender and a blank, the date
    // following.
    EXPECT_EQ(entries[i].from.rfind("vasya@example.ru ", 0), 0u) << entries[i].from;
  }
  struct stat info {};
  ASSERT_EQ(::stat(filing.recordPath.c_str(), &info), 0);
  // The record must be created readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// What a reader of either makes of them: Python's email package.
std::string HeaderOf(const std::string& message, const std::string& name) {
  const char* script =
      "import email, email.policy, sys\n"
      "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)\n"
      "v = m.get(sys.argv[1])\n"
      "sys.stdout.write('<none>' if v is None else str(v))\n";
  const auto result = testing::RunChild("/usr/bin/python3", {"-c", script, name}, {}, message);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

// The blind copy goes in the envelope alone; the record, the sender's own
// copy, keeps a Bcc header so the sender sees later who had it.
TEST(SentRecord, KeepsTheBlindCopiesTheDeliveredLetterNeverShows) {
  testing::AiosmtpdServer smtp;
  TempFolder folder;
  SentFiling filing;
  filing.recordPath = folder.File("sent.mbox");
  LetterForm form = testing::LoopbackLetterForm(smtp.Port());
  form.login = "quillet";
  form.password = "s3cret";
  form.cc = "Anna <anna@example.ru>";
  const std::string bcc = "\xD0\x91\xD0\xBE\xD1\x81\xD1\x81 <boss@example.ru>, audit@example.ru";  // Босс
  form.bcc = bcc;
  form.replyTo = "desk@example.ru";
  TQlSMTP client;
  EXPECT_EQ(SendAndFile(client, std::move(form), filing).recordFailure, "");

  const auto delivered = smtp.Letters(1);
  const auto entries = ReadMbox(filing.recordPath);
  ASSERT_EQ(delivered.size(), 1u);
  ASSERT_EQ(entries.size(), 1u);
  const testing::ReceivedLetter& letter = delivered[0];
  // The envelope carries the To, Cc and both Bcc addresses, in that order.
  EXPECT_EQ(letter.recipients,
            (StringList{"b@example.com", "anna@example.ru", "boss@example.ru", "audit@example.ru"}));
  EXPECT_EQ(letter.DefaultHeader("Cc"), "Anna <anna@example.ru>");
  EXPECT_EQ(letter.DefaultHeader("Reply-To"), "desk@example.ru");
  // The delivered header block has no Bcc, and neither blind address appears anywhere in the data.
  EXPECT_EQ(letter.DefaultHeader("Bcc"), "<none>");
  EXPECT_EQ(letter.data.find("boss"), std::string::npos) << letter.data;
  EXPECT_EQ(letter.data.find("audit"), std::string::npos) << letter.data;

  const std::string& kept = entries[0].data;
  // The record's Bcc header decodes back to exactly the string given, non-ASCII display name
  // included.
  EXPECT_EQ(HeaderOf(kept, "Bcc"), bcc);
  // The record is the delivered letter with the Bcc header closing its header block.
  const std::string sent = WithLfEnds(letter.data);
  // headerEnd is the offset just after the LF ending the delivered letter's last header. The
  // record's Bcc line must start at that very offset. Cutting from bccStart to the record's own
  // blank line must then leave the delivered text unchanged.
  const size_t headerEnd = sent.find("\n\n") + 1;
  const size_t bccStart = kept.find("\nBcc: ") + 1;
  ASSERT_EQ(bccStart, headerEnd) << kept;
  const size_t bccEnd = kept.find("\n\n") + 1;
  EXPECT_EQ(kept.substr(0, bccStart) + kept.substr(bccEnd), sent);
}

TEST(SentRecord, FromLineAndEscapes) {
  // 2026-12-12 22:24:09 UTC, a Saturday; asctime pads the day with a blank.
  const std::time_t when = 1797114249;
  {
    // Local time is pinned to UTC only inside this block, so the asctime text is fixed.
    const ScopedTimeZone utc("UTC");
    EXPECT_EQ(MboxFromLine("a@b.example", when), "From a@b.example Sat Dec 12 22:24:09 2026");
    // One week earlier falls on Dec 5, whose one-digit day shows the padding. Both an empty sender
    // and one containing a blank become MAILER-DAEMON.
    EXPECT_EQ(MboxFromLine("", when - 7 * 86400), "From MAILER-DAEMON Sat Dec  5 22:24:09 2026");
    EXPECT_EQ(MboxFromLine("x y@z", when), "From MAILER-DAEMON Sat Dec 12 22:24:09 2026");
  }
  // Only lines made of zero or more ">" then "From " gain one more ">". A bare From, Fromx, an
  // indented or lowercase from, a lone ">" and an empty line stay as they are.
  const std::pair<const char*, const char*> escapes[] = {
      {"From x", ">From x"},
      {">From x", ">>From x"},
      {">>>From ", ">>>>From "},
      {"From", "From"},
      {"Fromx", "Fromx"},
      {" From x", " From x"},
      {">", ">"},
      {"", ""},
      {"from x", "from x"},
  };
  for (const auto& [line, escaped] : escapes) EXPECT_EQ(MboxrdEscaped(line), escaped) << line;
}

// kWholeEntry is one complete entry ending in its blank separator line. kNewEntry is how the
// appended letter must read after its From_ line.
const std::string kWholeEntry = "From a@b Sat Dec 12 22:24:09 2026\nSubject: one\n\nbody\n\n";
const std::string kNewEntry = "Subject: three\n\ntext\n\n";

// Appends the message "Subject: three", "", "text"; returns the warning.
std::string AppendThree(const TempFolder& folder) {
  // The message copy is a temporary file in the test folder. The call returns a warning, empty
  // when there is nothing to report.
  TSentMessageFile copy(folder.Path());
  copy.MessageLine("Subject: three");
  copy.MessageLine("");
  copy.MessageLine("text");
  copy.Finish();
  return AppendToSentRecord(folder.File("sent.mbox"), "c@d", 1797114249, copy);
}

// The journal as an append of this program leaves it: the record's inode and
// its length before the append.
std::string OwnJournal(const TempFolder& folder, size_t length) {
  struct stat info {};
  EXPECT_EQ(::stat(folder.File("sent.mbox").c_str(), &info), 0);
  // The journal line holds a marker word, the record's inode and the record's length before the
  // append. The inode ties the journal to this one file.
  return "quillet-append " + std::to_string(info.st_ino) + " " + std::to_string(length) + "\n";
}

// After kWholeEntry the record ends in a torn entry, and the journal says the record was
// kWholeEntry.size() bytes before that append. The next append must cut back to that length, add
// its own entry, and leave no journal.
TEST(SentRecord, HalfAnEntryLeftByACrashIsCutBeforeTheNext) {
  TempFolder folder;
  folder.Write("sent.mbox", kWholeEntry + "From a@b Sat Dec 12 22:25:00 2026\nSubject: tw");
  folder.Write("sent.mbox.pending", OwnJournal(folder, kWholeEntry.size()));
  EXPECT_EQ(AppendThree(folder), "");
  const std::string record = folder.Read("sent.mbox");
  EXPECT_EQ(record.substr(0, kWholeEntry.size()), kWholeEntry);
  EXPECT_EQ(record.substr(kWholeEntry.size()).find("Subject: tw"), std::string::npos);
  EXPECT_NE(record.find(kNewEntry), std::string::npos);
  EXPECT_EQ(folder.Read("sent.mbox.pending"), "<missing>");
}

// A journal this program did not write never cuts the record: a number put
// there by hand once cut 81 MB of letters back to 341 bytes.
TEST(SentRecord, JournalNotOursLeavesTheRecordAsItIs) {
  // Every case must be refused: malformed text, the bare length, a wrong inode, a length past the
  // end or inside an entry, a leading zero, bytes after the line, and a FIFO. Each refusal keeps
  // the record whole and appends after it. The warning names sent.mbox.pending.ignored, and no
  // .pending file is left.
  const std::string record = kWholeEntry + kWholeEntry;
  struct Case {
    const char* name;
    std::function<void(const TempFolder&)> make;
  };
  // journal wraps a function of the folder so the text can use the record's inode, known only once
  // the record exists. fixed wraps constant text in the same shape.
  const auto journal = [](std::function<std::string(const TempFolder&)> text) {
    return [text](const TempFolder& folder) { folder.Write("sent.mbox.pending", text(folder)); };
  };
  const auto fixed = [&](std::string text) {
    return journal([text](const TempFolder&) { return text; });
  };
  const Case cases[] = {
      {"zero", fixed("0")},
      {"zero and a line end", fixed("0\n")},
      {"number and letters", fixed("12abc")},
      {"blanks before", fixed("   40")},
      {"empty", fixed("")},
      {"length alone, as an older version wrote it",
       fixed(std::to_string(kWholeEntry.size()) + "\n")},
      {"another file's inode", fixed("quillet-append 1 0\n")},
      {"beyond the file", journal([&](const TempFolder& f) {
         return OwnJournal(f, record.size() + 1);
       })},
      {"inside an entry", journal([](const TempFolder& f) { return OwnJournal(f, 5); })},
      {"leading zero", journal([](const TempFolder& f) {
         // Inserting "0" before the final LF turns the length 0 into "00".
         std::string text = OwnJournal(f, 0);
         return text.insert(text.size() - 1, "0");
       })},
      {"something after the line", journal([&](const TempFolder& f) {
         return OwnJournal(f, kWholeEntry.size()) + "x";
       })},
      {"a FIFO", [](const TempFolder& f) {
         // A FIFO stands in the journal's place, and it is expected to be refused like the other
         // cases rather than read.
         ASSERT_EQ(::mkfifo(f.File("sent.mbox.pending").c_str(), 0600), 0);
       }},
  };
  for (const auto& [name, make] : cases) {
    TempFolder folder;
    folder.Write("sent.mbox", record);
    // make runs after the record is written, since several cases read its inode.
    make(folder);
    const std::string warning = AppendThree(folder);
    EXPECT_NE(warning.find("is not one this program wrote"), std::string::npos) << name;
    EXPECT_NE(warning.find(folder.File("sent.mbox.pending.ignored")), std::string::npos) << name;
    const std::string now = folder.Read("sent.mbox");
    EXPECT_EQ(now.substr(0, record.size()), record) << name;
    EXPECT_NE(now.find(kNewEntry, record.size()), std::string::npos) << name;
    EXPECT_EQ(folder.Read("sent.mbox.pending"), "<missing>") << name;
  }
}

// An own journal at the start of an entry or at the file's end is trusted.
TEST(SentRecord, OwnJournalOnAnEntryBoundaryIsTrusted) {
  // 0 and kWholeEntry.size() are the file's start and the second entry's start. Each is followed
  // by a torn From_ line that the append must cut away.
  for (const size_t length : {size_t{0}, kWholeEntry.size()}) {
    TempFolder folder;
    folder.Write("sent.mbox", kWholeEntry.substr(0, length) + "From x@y Sat Dec 12 1");
    folder.Write("sent.mbox.pending", OwnJournal(folder, length));
    EXPECT_EQ(AppendThree(folder), "") << length;
    const std::string now = folder.Read("sent.mbox");
    EXPECT_EQ(now.find("From x@y"), std::string::npos) << length;
    // The new entry must end the file, so nothing of the torn entry survives after it.
    EXPECT_EQ(now.find(kNewEntry), now.size() - kNewEntry.size()) << length;
  }
}

// A FIFO would take the entry and hold the program for ever once full; a
// device is no record either.
TEST(SentRecord, ARecordThatIsNoRegularFileIsRefusedAtOnce) {
  TempFolder folder;
  // The two targets are a FIFO and a symlink to /dev/null, a character device once the link is
  // followed.
  ASSERT_EQ(::mkfifo(folder.File("sent.mbox").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", folder.File("null.mbox").c_str()), 0);
  for (const char* name : {"sent.mbox", "null.mbox"}) {
    TSentMessageFile copy(folder.Path());
    copy.MessageLine("Subject: x");
    copy.Finish();
    try {
      // EFCreateError must be thrown before anything is written; reaching the next line means the
      // append went through.
      AppendToSentRecord(folder.File(name), "c@d", 1797114249, copy);
      ADD_FAILURE() << name << " was written";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.Message(), "Cannot write file \"" + folder.File(name) +
                                     "\". It is not a regular file (a FIFO, a device or a socket)");
    }
  }
  // A refusal at once leaves no journal behind.
  EXPECT_EQ(folder.Read("sent.mbox.pending"), "<missing>");
}

// Neither a record that cannot be written nor a copy that cannot be kept
// while the letter goes out makes the delivered letter a failure.
TEST(SentRecord, WhatCannotBeWrittenIsReportedAndTheLetterStaysSent) {
  testing::AiosmtpdServer smtp;
  TempFolder folder;
  struct Case {
    std::string recordPath;
    std::string temporaryFolder;
    const char* reason;
  };
  // In the first case the record's folder is missing. In the second the record path is fine but
  // the folder for the temporary copy is missing. Either way the letter must still go out, with
  // recordFailure starting with the given words.
  const Case cases[] = {
      {folder.File("no-such-folder/sent.mbox"), "", "Cannot write file \""},
      {folder.File("sent.mbox"), folder.File("no-such-folder"), "Cannot create a temporary file"},
  };
  for (const auto& [recordPath, temporaryFolder, reason] : cases) {
    SentFiling filing;
    filing.recordPath = recordPath;
    filing.temporaryFolder = temporaryFolder;
    LetterForm form = testing::LoopbackLetterForm(smtp.Port());
    form.login = "quillet";
    form.password = "s3cret";
    TQlSMTP client;
    FilingOutcome outcome;
    ASSERT_NO_THROW(outcome = SendAndFile(client, std::move(form), filing));
    EXPECT_EQ(outcome.recordFailure.rfind(reason, 0), 0u) << outcome.recordFailure;
  }
  // Both letters arrive, and no record exists, since neither case could write one.
  EXPECT_EQ(smtp.Letters(2).size(), 2u);
  EXPECT_EQ(folder.Read("sent.mbox"), "<missing>");
}

}  // namespace
}  // namespace quillet
