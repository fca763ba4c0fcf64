#pragma once
// One sign-in in the system browser: the authorization code flow with PKCE
// S256 (RFC 7636) and a loopback redirect (RFC 8252). The browser is opened
// through the desktop opener (xdg-open); the code that comes back is checked
// against the state sent and exchanged, with the verifier, for tokens, which
// count only when their ID token names the account of the login box.

#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <string>

#include "app/oauth/OAuthProvider.h"

namespace quillet {

class TLoopbackRedirect;
class TOAuthTokenClient;

class TOAuthSignIn : public QObject {
  Q_OBJECT

 public:
  // failure is empty when the sign-in gave tokens.
  using Done = std::function<void(std::exception_ptr failure, TokenAnswer answer)>;

  // The login hint is the account the user typed; the browser offers it, and
  // the sign-in must end in it.
  TOAuthSignIn(OAuthProvider provider, std::string loginHint, TOAuthTokenClient& tokens, Done done,
               QObject* parent = nullptr);
  ~TOAuthSignIn() override;

  // Opens the browser. done runs once, later, on the window's thread.
  void Start();
  // Ends the sign-in without calling done.
  void Cancel();

 private:
  QString Redirected(const QString& query);
  std::exception_ptr CheckAccount(const TokenAnswer& answer) const;
  void Finish(std::exception_ptr failure, TokenAnswer answer = {});
  void FailLater(std::exception_ptr failure);
  static void OpenerEnded(void* context, const char* failure);

  OAuthProvider provider_;
  std::string loginHint_;
  TOAuthTokenClient& tokens_;
  Done done_;
  std::string verifier_;
  std::string state_;
  std::string
      redirectUri_;  // the listener's, kept: the exchange repeats it after the listener closed
  QPointer<TLoopbackRedirect> listener_;
  bool finished_ = false;
};

}  // namespace quillet
