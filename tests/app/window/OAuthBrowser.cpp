#include "OAuthBrowser.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "app/ShellExec.h"
#include "support/ChildProcess.h"

extern char** environ;

namespace quillet::testing {
namespace {

OAuthBrowser* current = nullptr;

std::string WithStateChanged(const std::string& url) {
  const auto at = url.find("state=");
  if (at == std::string::npos) return url;
  return url.substr(0, at + 6) + "x" + url.substr(at + 6);
}

}  // namespace

OAuthBrowser::OAuthBrowser() {
  current = this;
  ShellExecSetOpener(&OAuthBrowser::Open);
}

OAuthBrowser::~OAuthBrowser() {
  ShellExecSetOpener(nullptr);
  Join();
  current = nullptr;
}

void OAuthBrowser::Join() {
  if (worker_.joinable()) worker_.join();
}

// Runs on the window's thread, which must go on to serve the redirect.
void OAuthBrowser::Open(const char* url) {
  OAuthBrowser& browser = *current;
  browser.Join();
  browser.opened.emplace_back(url);
  browser.worker_ = std::thread(&OAuthBrowser::Visit, &browser, std::string(url));
}

void OAuthBrowser::Visit(const std::string& url) {
  const BrowserPlay play = play_;
  if (play == BrowserPlay::stayAway) return;
  if (play == BrowserPlay::otherUser) return VisitAsOtherUser(url);
  const std::string next = LoopbackHttp(url).location;
  if (play == BrowserPlay::changeState) wrongState = LoopbackHttp(WithStateChanged(next));
  redirectedTo = next;
  stray = LoopbackHttp(next.substr(0, next.find('/', 7)) + "/favicon.ico");
  page = LoopbackHttp(next);
}

// The browser is a process that only waits, with the address on its command
// line as a real one has it; the other user is a process of its own.
void OAuthBrowser::VisitAsOtherUser(const std::string& url) {
  std::string python = "/usr/bin/python3", option = "-c", wait = "import time; time.sleep(60)",
              address = url;
  char* argv[] = {python.data(), option.data(), wait.data(), address.data(), nullptr};
  pid_t browser = -1;
  if (::posix_spawn(&browser, argv[0], nullptr, nullptr, argv, environ) != 0) return;
  const ChildResult other = RunChild(
      "/usr/bin/python3",
      {std::string(QUILLET_SOURCE_DIR) + "/tests/support/other_user_sign_in.py",
       std::to_string(browser), otherAccount});
  otherUserStatus = other.out + other.err;
  ::kill(browser, SIGKILL);
  ::waitpid(browser, nullptr, 0);
}

}  // namespace quillet::testing
