#pragma once
// Requests to an OAuth token endpoint (RFC 6749 section 3.2): a form posted
// over HTTPS with the system's certificate checks (plain HTTP only to this
// machine's own address), its answer read on the window's thread.

#include <QObject>
#include <exception>
#include <functional>
#include <string>

#include "app/oauth/OAuthProvider.h"
#include "app/oauth/TokenSource.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace quillet {

// The same request, waited for on the calling thread, which need not be the
// window's (a TokenEndpointPost). Raises EQlOAuthSignInFailed when no HTTP
// answer came within TOAuthTokenClient::kTimeLimitMs.
HttpAnswer PostTokenFormAndWait(const std::string& endpoint, const std::string& form);

class TOAuthTokenClient : public QObject {
  Q_OBJECT

 public:
  // failure is empty when the answer holds a token.
  using Done = std::function<void(std::exception_ptr failure, TokenAnswer answer)>;

  static constexpr int kTimeLimitMs = 30000;

  explicit TOAuthTokenClient(QObject* parent = nullptr);

  // done runs once, later, on the window's thread; never after Abort.
  void Request(const std::string& endpoint, TokenGrant grant, const std::string& form, Done done);
  void Abort();

 private:
  void Finished(QNetworkReply* reply, TokenGrant grant, const Done& done);

  QNetworkAccessManager* network_;
};

}  // namespace quillet
