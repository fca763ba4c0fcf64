#pragma once
// A browser for sign-in tests: while it lives, URLs handed to the desktop
// opener come to it. On a thread of its own (the window's loop keeps running
// the loopback listener) it follows the authorization server's redirect back
// to the listener, or changes the state on the way, or never comes back.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackHttp.h"

namespace quillet::testing {

enum class BrowserPlay { follow, changeState, stayAway };

class OAuthBrowser {
 public:
  OAuthBrowser();
  ~OAuthBrowser();
  OAuthBrowser(const OAuthBrowser&) = delete;
  OAuthBrowser& operator=(const OAuthBrowser&) = delete;

  void Play(BrowserPlay play) { play_ = play; }
  // Waits for the browser's last visit to end.
  void Join();

  // What the last visit saw; read after Join.
  std::vector<std::string> opened;  // every URL handed to the opener
  std::string redirectedTo;
  HttpAnswer stray;  // a request for another path first, as browsers ask for icons
  HttpAnswer page;

 private:
  static void Open(const char* url);
  void Visit(const std::string& url);

  std::atomic<BrowserPlay> play_{BrowserPlay::follow};
  std::thread worker_;
};

}  // namespace quillet::testing
