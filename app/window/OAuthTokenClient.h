#pragma once
// Requests to an OAuth token endpoint (RFC 6749 section 3.2) for the window:
// the form posted by the same HTTPS client quillet-send uses
// (TokenEndpointPost.h), each on a thread of its own, its answer handed to
// the window's thread. The HTTP client is opened at the first request, not
// with the window.

#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/oauth/OAuthProvider.h"

namespace quillet {

class TOAuthTokenClient : public QObject {
  Q_OBJECT

 public:
  // failure is empty when the answer holds a token.
  using Done = std::function<void(std::exception_ptr failure, TokenAnswer answer)>;

  explicit TOAuthTokenClient(QObject* parent = nullptr);
  // Stops what is still asked and waits for it (a second at most).
  ~TOAuthTokenClient() override;

  // done runs once, later, on the window's thread; never after Abort.
  void Request(const std::string& endpoint, TokenGrant grant, const std::string& form, Done done);
  void Abort();

 private:
  struct Asked {
    std::atomic<bool> stop{false};
    std::thread thread;
  };

  void Answered(Asked* asked, std::exception_ptr failure, TokenAnswer answer, const Done& done);

  std::vector<std::unique_ptr<Asked>> asked_;
};

}  // namespace quillet
