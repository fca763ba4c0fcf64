// quillet-send filing what it sent: --sent-copy, --sent-copy-required and
// --sent-record, run as a program against real servers on loopback.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "support/AiosmtpdServer.h"
#include "support/ChildProcess.h"
#include "support/DovecotServer.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"
#include "support/TestCertificates.h"

namespace quillet {
namespace {

using testing::AiosmtpdServer;
using testing::ChildEnvironment;
using testing::ChildResult;
using testing::RunChild;
using testing::TempFolder;

// The built program under test; every test here runs it as a separate process and reads its exit
// code and standard error.
const std::string kProgram = std::string(QUILLET_BIN_DIR) + "/quillet-send";

ChildEnvironment Environment() {
  // A locale that is not Russian, so each error is its exact text with no advice line above it;
  // SSL_CERT_FILE points at the test authority, so the program trusts certificates it signed.
  return {{{"LC_ALL", "C.UTF-8"},
           {"QUILLET_PASSWORD", "s3cret"},
           {"SSL_CERT_FILE", testing::SharedTestCertificates().AuthorityFile()}}};
}

// Fixed sender, recipient, login and subject, the given port, and the filing options appended
// last.
std::vector<std::string> Arguments(uint16_t port, std::vector<std::string> more) {
  std::vector<std::string> arguments = {
      "--server", "127.0.0.1",    "--port", std::to_string(port), "--login",   "quillet",
      "--from",   "a@example.ru", "--to",   "b@example.ru",       "--subject", "Filed"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Counts line feeds, so "a\nb\n" gives 2; one warning line on standard error gives 1.
size_t LineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// A copy to a port where nothing listens fails, and the letter is still delivered. The run exits 0
// unless --sent-copy-required is given, when it exits 3. Either way the warning is the only line
// on standard error.
TEST(QuilletSendFiling, AFailedCopyWarnsAndExits3OnlyWhenTheCopyIsRequired) {
  // A loopback port with no listener, so the IMAP connection is refused.
  const uint16_t closedPort = testing::UnusedLoopbackPort();
  const std::string url = "imaps://127.0.0.1:" + std::to_string(closedPort);
  // Both spellings, "--sent-copy URL" and "--sent-copy=URL", are tried, each with the exit code it
  // must give.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"--sent-copy", url}, 0},
      {{"--sent-copy=" + url, "--sent-copy-required"}, 3},
  };
  for (const auto& [options, exitCode] : cases) {
    // A fresh SMTP server for each case, so the letter counted belongs to this case alone.
    AiosmtpdServer server;
    const ChildResult run =
        RunChild(kProgram, Arguments(server.Port(), options), Environment(), "x");
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    EXPECT_EQ(LineCount(run.err), 1u) << run.err;
    // The warning ends with the copy's URL as given.
    EXPECT_NE(run.err.find(
                  "warning: the letter was sent, but no copy was saved in the Sent folder: " + url),
              std::string::npos)
        << run.err;
    // The letter reached the SMTP server even though its copy failed.
    EXPECT_EQ(server.Letters(1).size(), 1u);
  }
}

// libcurl is opened at the first copy; one that cannot serve is the copy's
// warning, with the library's reason, and the letter still goes.
TEST(QuilletSendFiling, ALibcurlThatCannotServeIsTheCopysWarning) {
  AiosmtpdServer server;
  ChildEnvironment environment = Environment();
  // The hollow library is found before the system's libcurl; its missing curl_global_init is the
  // reason the warning must carry.
  environment.changes.emplace_back("LD_LIBRARY_PATH", QUILLET_HOLLOW_CURL_DIR);
  const ChildResult run = RunChild(
      kProgram, Arguments(server.Port(), {"--sent-copy", "imap://127.0.0.1:9"}), environment, "x");
  // Exit 0, because the copy was not required.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("no copy was saved in the Sent folder: IMAP: libcurl.so.4 lacks curl_global_init"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(server.Letters(1).size(), 1u);
}

TEST(QuilletSendFiling, TheCopyLandsInTheSentFolderAndTheRecordGrows) {
  AiosmtpdServer server;
  testing::DovecotOptions imapOptions;
  imapOptions.user = "quillet";
  imapOptions.password = "s3cret";
  std::unique_ptr<testing::DovecotServer> imap;
  // Without a usable Dovecot the test is skipped rather than failed.
  try {
    imap = std::make_unique<testing::DovecotServer>(imapOptions);
  } catch (const testing::DovecotUnavailable& reason) {
    GTEST_SKIP() << "no IMAP server: " << reason.what();
  }
  TempFolder folder;
  const ChildResult run =
      RunChild(kProgram,
               Arguments(server.Port(),
                         {"--sent-copy", "imaps://127.0.0.1:" + std::to_string(imap->ImapsPort()),
                          "--sent-copy-required", "--sent-record", folder.File("sent.mbox")}),
               Environment(), ">From me\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto letters = server.Letters(1);
  const auto stored = imap->Messages();
  ASSERT_EQ(letters.size(), 1u);
  ASSERT_EQ(stored.size(), 1u);
  // The copy in the Sent folder is byte for byte the letter the SMTP server received.
  EXPECT_EQ(stored[0].data, letters[0].data);
  const std::string record = folder.Read("sent.mbox");
  // The record opens with an mbox separator line naming the envelope sender.
  EXPECT_EQ(record.rfind("From a@example.ru ", 0), 0u) << record;
  // A typed "From " line goes quoted-printable; one already quoted gets one more ">".
  EXPECT_NE(record.find("\n\n>>From me\n\n"), std::string::npos) << record;
}

// A server whose folder list breaks off inside a quoted delimiter, and which
// then refuses the copy: the letter went, so the run ends as a sent letter
// whose copy is missing (3, with --sent-copy-required), the warning holding
// the server's own words. A FIFO as the record is refused, not waited on.
TEST(QuilletSendFiling, AHostileImapServerAndAFifoRecordLeaveTheLetterSent) {
  AiosmtpdServer server;
  // Each S: line is sent by the server and each C@ line is the client line it expects. The LIST
  // answer breaks off after an opening quote, and then CREATE and SUBSCRIBE of Sent are expected.
  // The APPEND that follows is refused with NO.
  testing::ScriptedServer imap(
      "S: * OK scripted IMAP ready\n"
      "C@ CAPABILITY\n"
      "S: * CAPABILITY IMAP4rev1\n"
      "S: $TAG OK done\n"
      "C@ LOGIN quillet s3cret\n"
      "S: $TAG OK logged in\n"
      "C@ LIST \"\" \"*\" RETURN (SPECIAL-USE)\n"
      "S: * LIST () \"\n"
      "S: $TAG OK listed\n"
      "C@ CREATE Sent\n"
      "S: $TAG OK created\n"
      "C@ SUBSCRIBE Sent\n"
      "S: $TAG OK subscribed\n"
      "C@ APPEND Sent (\\Seen) {\n"
      "S: $TAG NO [OVERQUOTA] over quota\n"
      "C@ LOGOUT\n"
      "S: $TAG OK bye\n");
  TempFolder folder;
  // The record path is a FIFO. Opening it for writing would block while no reader exists, so a run
  // that finishes shows it was refused.
  ASSERT_EQ(::mkfifo(folder.File("sent.mbox").c_str(), 0600), 0);
  const ChildResult run = RunChild(
      kProgram,
      Arguments(server.Port(), {"--sent-copy", "imap://127.0.0.1:" + std::to_string(imap.Port()),
                                "--sent-copy-required", "--sent-record", folder.File("sent.mbox")}),
      Environment(), "x");
  // Exit 3: the letter went, but its required copy is missing.
  EXPECT_EQ(run.exitCode, 3) << run.err;
  // One line for the refused record and one for the failed copy.
  EXPECT_EQ(LineCount(run.err), 2u) << run.err;
  EXPECT_NE(run.err.find("the letter was sent, but not recorded: Cannot write file"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("the server answered \"NO [OVERQUOTA] over quota\""), std::string::npos)
      << run.err;
  EXPECT_EQ(server.Letters(1).size(), 1u);
  // An empty answer from Finish means the client kept to the script, down to LOGOUT.
  EXPECT_EQ(imap.Finish(), "");
}

TEST(QuilletSendFiling, WrongFilingOptionsPrintTheUsage) {
  // A copy URL that is not IMAP, a required copy with no copy URL, and an empty record path.
  const std::vector<std::string> cases[] = {
      {"--sent-copy", "https://imap.example.org"},
      {"--sent-copy-required"},
      {"--sent-record="},
  };
  for (const auto& options : cases) {
    const ChildResult run = RunChild(kProgram, Arguments(1, options), Environment());
    // The first option names the failing case.
    EXPECT_EQ(run.exitCode, 2) << options[0];
    EXPECT_NE(run.err.find("usage: quillet-send"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace quillet
