// quillet-send and a server that is another machine: a real aiosmtpd at an
// address that is not loopback, inside a network namespace the test makes
// (remote_server.sh), so no packet leaves it. Needs the right to make one
// (root, or user namespaces); skipped otherwise.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::ChildResult;
using testing::RunChild;
using testing::TempFolder;

const std::string kProgram = std::string(QUILLET_BIN_DIR) + "/quillet-send";
const std::string kSourceDir = QUILLET_SOURCE_DIR;

bool CanMakeNetworkNamespace() {
  return RunChild("/usr/bin/unshare", {"-n", "/bin/ip", "link", "set", "lo", "up"}).exitCode == 0;
}

ChildResult SendToRemoteServer(const TempFolder& folder, std::vector<std::string> options) {
  std::vector<std::string> arguments = {"-n", "/bin/sh",
                                        kSourceDir + "/tests/app/cli/remote_server.sh", kProgram,
                                        kSourceDir + "/tests/support/aiosmtpd_server.py",
                                        folder.Path()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunChild("/usr/bin/unshare", arguments,
                  {{{"LC_ALL", "ru_RU.UTF-8"}, {"QUILLET_PASSWORD", "s3cret"}}}, "Hi.\n");
}

TEST(QuilletSendRemote, ThePasswordGoesInClearTextOnlyWhenAllowed) {
  if (!CanMakeNetworkNamespace()) GTEST_SKIP() << "no right to make a network namespace";
  TempFolder refused;
  const ChildResult refusal = SendToRemoteServer(refused, {});
  EXPECT_EQ(refusal.exitCode, 1) << refusal.err;
  EXPECT_EQ(refusal.err.rfind("Пароль не отправлен, потому что сервер не предлагает шифрования: "
                              "выберите порт или сервер с шифрованием (обычно 465 или 587).\n"
                              "The server offered no encryption (STARTTLS), so the password was not sent",
                              0),
            0u)
      << refusal.err;
  EXPECT_EQ(refused.Read("1.meta"), "<missing>");

  TempFolder allowed;
  const ChildResult sent = SendToRemoteServer(allowed, {"--allow-plain-password"});
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_NE(allowed.Read("1.meta").find("login quillet\n"), std::string::npos)
      << allowed.Read("1.meta");
}

}  // namespace
}  // namespace quillet
