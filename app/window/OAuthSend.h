#pragma once
// The send button's road when the server takes OAuth 2.0 and the password box
// is empty: an access token is got first - from the server's token command,
// from the refresh token kept from an earlier sign-in (silently), or by a
// sign-in in the browser - and the letter then goes with it through the send
// runner, which is handed the token source for one renewal should the server
// refuse the token (TokenSource.h). A refresh token the provider refuses asks
// for a new sign-in. Every other send goes to the runner untouched.
//
// The runner's progress window, modal, is shown from the start through the
// wait for the token, so the letter that goes is the one the user saw when
// pressing the button; its Cancel ends the wait, the token command included.

#include <QObject>
#include <QPointer>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/oauth/OAuthProvider.h"
#include "app/oauth/TokenSource.h"
#include "app/letter/SendRoad.h"
#include "app/filing/SendAndFile.h"

namespace quillet {

class TOAuthSignIn;
class TOAuthTokenClient;
class TSendRunner;

class TOAuthSend : public QObject {
  Q_OBJECT

 public:
  explicit TOAuthSend(TSendRunner& runner, QObject* parent = nullptr);
  ~TOAuthSend() override;

  // True from Start until Finished.
  bool Busy() const;
  // Ignored while a send or a token request runs; during a sign-in in the
  // browser it drops that sign-in and starts anew.
  // filing: where the delivered letter is filed, as the runner takes it.
  void Start(LetterForm form, const std::string& settingsPath, SentFiling filing = {});
  // Ends a sign-in, a token request or a token command without a report; a
  // running send is the runner's to cancel.
  void Cancel();

 signals:
  // As the runner's Finished, for every send started here.
  void Finished(std::exception_ptr failure, bool cancelled);
  // The browser was opened for a sign-in, and the window says so while it
  // waits; an empty text when the sign-in has ended.
  void SigningIn(const QString& text);

 private:
  void StartWithProvider();
  // Runs the source's Token on a thread of its own: a command may take its
  // 30 seconds, a refresh its network, and the window keeps drawing meanwhile.
  void Obtain(std::shared_ptr<TokenSource> source);
  std::shared_ptr<TokenSource> StoredSignIn(std::string refreshToken) const;
  void SignIn();
  void SignedIn(std::exception_ptr failure, const TokenAnswer& answer);
  void SendWithToken(const std::string& accessToken, std::shared_ptr<TokenSource> source);
  void Fail(std::exception_ptr failure);
  void ShowWaiting(const QString& text);
  void CancelledByUser();

  TSendRunner& runner_;
  TOAuthTokenClient* tokens_;
  QPointer<TOAuthSignIn> signIn_;
  std::thread command_;
  // Of the token command of the send under way, its renewals included.
  std::shared_ptr<TokenCommandStop> commandStop_;
  bool obtaining_ = false;
  unsigned generation_ = 0;  // counts token requests; a stale one's answer is dropped
  LetterForm form_;
  SentFiling filing_;
  std::string settingsPath_;
  std::optional<OAuthProvider> provider_;
  std::shared_ptr<AccessTokenCache> cache_;
};

}  // namespace quillet
