// The IMAP password never goes in clear text to another machine: a copy to an
// IMAP server at an address that is not loopback, which offers no STARTTLS,
// fails before any login, inside a network namespace the test makes
// (remote_imap.sh). Needs the right to make one; skipped otherwise.

#include <gtest/gtest.h>

#include <string>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::ChildResult;
using testing::RunChild;
using testing::TempFolder;

const std::string kSourceDir = QUILLET_SOURCE_DIR;

TEST(QuilletSendRemoteCopy, NoImapLoginInClearTextToAnotherMachine) {
  if (RunChild("/usr/bin/unshare", {"-n", "/bin/ip", "link", "set", "lo", "up"}).exitCode != 0) {
    GTEST_SKIP() << "no right to make a network namespace";
  }
  TempFolder folder;
  const ChildResult run =
      RunChild("/usr/bin/unshare",
               {"-n", "/bin/sh", kSourceDir + "/tests/app/cli/remote_imap.sh",
                std::string(QUILLET_BIN_DIR) + "/quillet-send",
                kSourceDir + "/tests/support/aiosmtpd_server.py",
                kSourceDir + "/tests/app/cli/plain_imap_server.py", folder.Path()},
               {{{"LC_ALL", "C.UTF-8"}, {"QUILLET_PASSWORD", "s3cret"}}}, "Hi.\n");
  EXPECT_EQ(run.exitCode, 3) << run.err;  // delivered, no copy
  EXPECT_NE(folder.Read("1.meta"), "<missing>");
  const std::string imapLog = folder.Read("imap.log");
  EXPECT_NE(imapLog.find("CAPABILITY"), std::string::npos) << imapLog;
  for (const char* login : {"LOGIN", "AUTHENTICATE", "s3cret", "czNjcmV0"}) {
    EXPECT_EQ(imapLog.find(login), std::string::npos) << imapLog;
  }
}

}  // namespace
}  // namespace quillet
