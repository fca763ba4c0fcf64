#include "OAuthBrowser.h"

#include "app/ShellExec.h"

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
  std::string next = LoopbackHttp(url).location;
  if (play == BrowserPlay::changeState) next = WithStateChanged(next);
  redirectedTo = next;
  stray = LoopbackHttp(next.substr(0, next.find('/', 7)) + "/favicon.ico");
  page = LoopbackHttp(next);
}

}  // namespace quillet::testing
