#pragma once
// A browser for sign-in tests: while it lives, URLs handed to the desktop
// opener come to it. On a thread of its own (the window's loop keeps running
// the loopback listener) it follows the authorization server's redirect back
// to the listener, or sends one with another state first, or never comes
// back; or another local user takes the address from the browser's command
// line and signs in to an account of their own.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackHttp.h"

namespace quillet::testing {

enum class BrowserPlay { follow, changeState, stayAway, otherUser };

class OAuthBrowser {
 public:
  OAuthBrowser();
  ~OAuthBrowser();
  OAuthBrowser(const OAuthBrowser&) = delete;
  OAuthBrowser& operator=(const OAuthBrowser&) = delete;

  void Play(BrowserPlay play) { play_ = play; }
  // The account the other user signs in to.
  std::string otherAccount = "mallory@example.org";
  // Waits for the browser's last visit to end.
  void Join();

  // What the last visit saw; read after Join.
  std::vector<std::string> opened;  // every URL handed to the opener
  std::string redirectedTo;
  HttpAnswer stray;  // a request for another path first, as browsers ask for icons
  HttpAnswer wrongState;  // changeState: the redirect with another state, sent first
  HttpAnswer page;
  std::string otherUserStatus;  // otherUser: the listener's answer to the other user

 private:
  static void Open(const char* url);
  void Visit(const std::string& url);
  void VisitAsOtherUser(const std::string& url);

  std::atomic<BrowserPlay> play_{BrowserPlay::follow};
  std::thread worker_;
};

}  // namespace quillet::testing
