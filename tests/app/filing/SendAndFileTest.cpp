// Filing a delivered letter: the copy in the Sent folder of a real IMAP
// server (dovecot on loopback), and what happens to the letter when the copy
// cannot be made.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/filing/SendAndFile.h"
#include "smtp/SMTP.h"
#include "coders/Base64Decoder.h"
#include "support/AiosmtpdServer.h"
#include "support/ChildProcess.h"
#include "support/DovecotServer.h"
#include "support/ScriptedServer.h"
#include "support/SendHelpers.h"
#include "support/TempFolder.h"
#include "support/TestCertificates.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;
using testing::DovecotOptions;
using testing::DovecotServer;
using testing::DovecotUnavailable;
using testing::ScopedEnvironment;
using testing::SilentListener;
using testing::StoredMessage;

// The SMTP server built in SetUp takes this pair, and the letter carries it, so the Sent copy logs
// in to IMAP with the letter's login too.
constexpr const char* kUser = "vasya";
constexpr const char* kPassword = "imap-s3cret";

// Lines a careless copy would change: dots, "From " lines, a Cyrillic text.
LetterForm AwkwardLetter(uint16_t smtpPort) {
  LetterForm form = testing::LoopbackLetterForm(smtpPort);
  form.login = kUser;
  form.password = kPassword;
  form.subject = "Копия";
  // A lone "." ends SMTP DATA unless it is dot-stuffed, and mbox storage escapes "From " lines
  // with ">". All of these must reach the Sent copy unchanged.
  form.lines = {"Привет!", ".", ".leading dot", "From the start", ">From quoted", "end"};
  return form;
}

ImapEndpoint Loopback(uint16_t port, bool implicitTls = true) {
  // implicitTls defaults to true, so a bare port means TLS from the first byte.
  return {"127.0.0.1", port, implicitTls};
}

class SentFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    AiosmtpdOptions options;
    options.login = kUser;
    options.password = kPassword;
    // Built in SetUp, so each test gets its own SMTP server, and that server requires kUser and
    // kPassword.
    smtp_ = std::make_unique<AiosmtpdServer>(options);
  }

  // The IMAP server, or nullptr with the reason kept when it cannot run here.
  std::unique_ptr<DovecotServer> StartImap(DovecotOptions options = {}) {
    // Only DovecotUnavailable turns into a skip; any other failure to start propagates and fails
    // the test.
    try {
      return std::make_unique<DovecotServer>(std::move(options));
    } catch (const DovecotUnavailable& reason) {
      skipReason_ = reason.what();
      return nullptr;
    }
  }

  FilingOutcome Send(const SentFiling& filing) {
    // Each send uses a new client, so no connection state carries over between sends in one test.
    TQlSMTP client;
    return SendAndFile(client, AwkwardLetter(smtp_->Port()), filing);
  }

  // The test authority stays trusted for the fixture's lifetime, covering every TLS connection the
  // tests make.
  ScopedEnvironment trust_{"SSL_CERT_FILE", testing::SharedTestCertificates().AuthorityFile()};
  std::unique_ptr<AiosmtpdServer> smtp_;
  std::string skipReason_;
};

// GTEST_SKIP returns from the enclosing function, so the macro must be used in the test body
// itself and not in a helper.
#define START_IMAP_OR_SKIP(name, ...) \
  auto name = StartImap(__VA_ARGS__); \
  if (!name) GTEST_SKIP() << "no IMAP server: " << skipReason_

TEST_F(SentFolder, CopyIsTheDeliveredMessageInTheSpecialUseFolderAndSeen) {
  START_IMAP_OR_SKIP(imap);
  // TLS from the first byte, and STARTTLS on the plain port.
  for (const ImapEndpoint& server :
       {Loopback(imap->ImapsPort()), Loopback(imap->ImapPort(), false)}) {
    // Each pass sends and files one letter, so there are two deliveries and two stored copies in
    // all.
    SentFiling filing;
    filing.imapServers = {server};
    const FilingOutcome outcome = Send(filing);
    EXPECT_TRUE(outcome.copied) << server.Url() << ": " << outcome.copyFailure;
    // copyFolder is the mailbox name in the form sent over IMAP, while Messages() below reports
    // the readable name.
    EXPECT_EQ(outcome.copyFolder, "&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-");
  }
  const auto delivered = smtp_->Letters(2);
  const std::vector<StoredMessage> stored = imap->Messages();
  ASSERT_EQ(delivered.size(), 2u);
  ASSERT_EQ(stored.size(), 2u);
  // Copies are paired with deliveries by index, so filing order must follow delivery order. The
  // data must match byte for byte, dots and "From " lines included.
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].folder, "Отправленные");
    EXPECT_NE(stored[i].flags.find("\\Seen"), std::string::npos) << stored[i].flags;
    EXPECT_EQ(stored[i].data, delivered[i].data);
  }
}

TEST_F(SentFolder, ServerWithoutSpecialUseGetsASentFolder) {
  DovecotOptions options;
  // A cleared sentFolder gives a server with no special-use Sent folder, so filing must create
  // one.
  options.sentFolder.clear();
  START_IMAP_OR_SKIP(imap, options);
  SentFiling filing;
  filing.imapServers = {Loopback(imap->ImapsPort())};
  const FilingOutcome first = Send(filing);
  const FilingOutcome second = Send(filing);  // the folder made for the first is found
  EXPECT_TRUE(first.copied) << first.copyFailure;
  EXPECT_TRUE(second.copied) << second.copyFailure;
  // Only the first send's folder name is checked here; the second send's copy is checked in Sent
  // through stored[1].
  EXPECT_EQ(first.copyFolder, "Sent");
  const auto folders = imap->Folders();
  EXPECT_NE(std::find(folders.begin(), folders.end(), "Sent"), folders.end());
  const auto stored = imap->Messages();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].folder, "Sent");
  // stored[1] is the second send's copy and must equal the second delivered letter.
  EXPECT_EQ(stored[1].data, smtp_->Letters(2).at(1).data);
}

TEST_F(SentFolder, UnreachableGuessIsPassedForTheNext) {
  START_IMAP_OR_SKIP(imap);
  const uint16_t closedPort = testing::UnusedLoopbackPort();
  SentFiling filing;
  // The closed port comes first. Its failure moves filing on to the real server, and one copy is
  // stored.
  filing.imapServers = {Loopback(closedPort), Loopback(imap->ImapsPort())};
  const FilingOutcome outcome = Send(filing);
  EXPECT_TRUE(outcome.copied) << outcome.copyFailure;
  EXPECT_EQ(imap->Messages().size(), 1u);
}

TEST_F(SentFolder, WrongPasswordLeavesTheLetterSentWithAReason) {
  DovecotOptions options;
  options.password = "another";
  START_IMAP_OR_SKIP(imap, options);
  SentFiling filing;
  filing.imapServers = {Loopback(imap->ImapsPort())};
  FilingOutcome outcome;
  // A refused IMAP login must not throw out of SendAndFile, and the letter stays delivered.
  ASSERT_NO_THROW(outcome = Send(filing));
  EXPECT_FALSE(outcome.copied);
  // The failure names the URL of the server that refused the login.
  EXPECT_NE(outcome.copyFailure.find(Loopback(imap->ImapsPort()).Url()), std::string::npos)
      << outcome.copyFailure;
  EXPECT_EQ(smtp_->Letters(1).size(), 1u);
}

// No dovecot needed: nothing answers at all.
TEST_F(SentFolder, SilentServerEndsTheCopyWithinTheTimeLimit) {
  // Accepts connections and never answers. With implicit TLS the handshake waits; without it the
  // greeting waits.
  const SilentListener silent;
  for (const bool implicitTls : {true, false}) {
    SentFiling filing;
    filing.imapServers = {Loopback(silent.Port(), implicitTls)};
    // Both limits are 1 s, and the 8 s bound leaves room for the connect, the reply wait and the
    // SMTP send.
    filing.imapConnectLimitMs = 1000;
    filing.imapReplyLimitMs = 1000;
    const auto started = std::chrono::steady_clock::now();
    FilingOutcome outcome;
    ASSERT_NO_THROW(outcome = Send(filing));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_FALSE(outcome.copied);
    EXPECT_FALSE(outcome.copyFailure.empty());
  }
  // Both sends were delivered, whatever happened to the copy.
  EXPECT_EQ(smtp_->Letters(2).size(), 2u);
}

TEST(SentFolderWithoutLogin, NoConnectionIsTriedAndTheReasonSaysWhy) {
  AiosmtpdServer smtp;
  const SilentListener silent;  // would hold a connection for the whole time limit
  LetterForm form = testing::LoopbackLetterForm(smtp.Port());
  // With no login, filing gives up before connecting. The silent listener would otherwise hold the
  // connection until the limit.
  form.login.clear();
  SentFiling filing;
  filing.imapServers = {Loopback(silent.Port())};
  TQlSMTP client;
  const FilingOutcome outcome = SendAndFile(client, std::move(form), filing);
  EXPECT_EQ(outcome.copyFailure, "the IMAP server needs a login, and none was given");
  EXPECT_EQ(smtp.Letters(1).size(), 1u);
}

// Once the server has taken the letter, whatever filing raises (here the
// standard library's kind, from a status callback) is the copy's warning.
TEST(SentFolderAfterDelivery, AnyExceptionOfFilingIsTheCopysFailure) {
  AiosmtpdServer smtp;
  const SilentListener silent;
  SentFiling filing;
  filing.imapServers = {Loopback(silent.Port())};
  // The status callback throws a standard exception after delivery, and its what() text becomes
  // copyFailure word for word.
  filing.onStatus = [](const std::string&) { throw std::logic_error("status went wrong"); };
  LetterForm form = testing::LoopbackLetterForm(smtp.Port());
  // A login is given so filing gets past the login check and reports status.
  form.login = "quillet";
  form.password = "s3cret";
  TQlSMTP client;
  FilingOutcome outcome;
  ASSERT_NO_THROW(outcome = SendAndFile(client, std::move(form), filing));
  EXPECT_FALSE(outcome.copied);
  EXPECT_EQ(outcome.copyFailure, "status went wrong");
  EXPECT_EQ(smtp.Letters(1).size(), 1u);
}

TEST_F(SentFolder, CancelEndsAWaitingCopy) {
  const SilentListener silent;
  std::atomic<bool> cancelled{false};
  SentFiling filing;
  filing.imapServers = {Loopback(silent.Port())};
  // Filing reads this flag; another thread sets it after 300 ms while the copy waits on the silent
  // listener.
  filing.cancelled = &cancelled;
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancelled = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const FilingOutcome outcome = Send(filing);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
  // The failure says the copy was cancelled.
  EXPECT_NE(outcome.copyFailure.find("cancelled"), std::string::npos) << outcome.copyFailure;
}

// The Sent copy logs in with the token the SMTP server took: the renewed
// one after a refusal, never the refused one.
TEST(SentFolderWithToken, TheCopyLogsInWithTheTokenThatWent) {
  AiosmtpdOptions options;
  options.oauth = true;
  // The SMTP server takes only good-token. The form's expired-token is refused, and
  // renewOAuthToken supplies the one that goes through.
  options.oauthTokens = {"good-token"};
  AiosmtpdServer smtp(options);
  testing::TempFolder folder;
  // A Python IMAP server writes what it receives to imap.log, which is read below. Starting it
  // waits up to 10 s.
  const testing::StartedServer imap = testing::StartPortServer(
      {"/usr/bin/python3", std::string(QUILLET_SOURCE_DIR) + "/tests/app/filing/bearer_imap_server.py",
       folder.File("imap.log")},
      "the IMAP server", 10s);
  LetterForm form = testing::LoopbackLetterForm(smtp.Port());
  form.login = "vasya@example.ru";
  form.password.clear();
  form.oauthToken = "expired-token";
  form.renewOAuthToken = [] { return std::string("good-token"); };
  SentFiling filing;
  filing.imapServers = {{"127.0.0.1", imap.port, false}};
  TQlSMTP client;
  const FilingOutcome outcome = SendAndFile(client, std::move(form), filing);
  testing::StopChild(imap.pid);
  EXPECT_FALSE(outcome.copied);  // the test server takes no login
  const std::string log = folder.Read("imap.log");
  // The first AUTHENTICATE XOAUTH2 line carries the initial response in Base64.
  const auto line = log.find("AUTHENTICATE XOAUTH2 ");
  ASSERT_NE(line, std::string::npos) << log;
  // 21 is the length of "AUTHENTICATE XOAUTH2 ". The Base64 runs from there up to the \r of the
  // line's CRLF.
  const std::string encoded = log.substr(line + 21, log.find('\r', line) - line - 21);
  // value_or gives a readable mismatch when the text is not Base64. The expected value is the
  // XOAUTH2 form: the user and auth=Bearer fields, each ended by \x01, then a final \x01.
  EXPECT_EQ(DecodeBase64(encoded).value_or("(not Base64)"),
            "user=vasya@example.ru\x01" "auth=Bearer good-token\x01\x01");
}

}  // namespace
}  // namespace quillet
