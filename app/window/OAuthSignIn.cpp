/*
 * Runs one browser sign-in to a single report. Start checks the endpoints, makes a fresh verifier
 * and state, opens the loopback listener and hands the authorization URL to the opener; Redirected
 * exchanges the returned code through the shared token client. The opener's failure, the
 * listener's timeout and the exchange all end in Finish, whose finished_ flag lets only the first
 * of them call done; Cancel sets that flag too.
 */
#include "app/window/OAuthSignIn.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/ErrorAdvice.h"
#include "app/ErrorText.h"
#include "app/oauth/OAuthErrors.h"
#include "app/oauth/OAuthPkce.h"
#include "app/oauth/SignedInAccount.h"
#include "app/ShellExec.h"
#include "app/window/LoopbackRedirect.h"
#include "app/window/OAuthTokenClient.h"

namespace quillet {

TOAuthSignIn::TOAuthSignIn(OAuthProvider provider, std::string loginHint, TOAuthTokenClient& tokens,
                           Done done, QObject* parent)
    : QObject(parent),
      provider_(std::move(provider)),
      loginHint_(std::move(loginHint)),
      tokens_(tokens),
      done_(std::move(done)) {}

TOAuthSignIn::~TOAuthSignIn() { Cancel(); }

void TOAuthSignIn::Start() {
  try {
    RequireSafeEndpoint(provider_.authorizationEndpoint);
    RequireSafeEndpoint(provider_.tokenEndpoint);
  } catch (...) {
    // Reported through the event loop, so done never runs inside Start.
    FailLater(std::current_exception());
    return;
  }
  verifier_ = NewPkceVerifier();
  state_ = NewOAuthState();
  listener_ = new TLoopbackRedirect(
      QString::fromStdString(state_), [this](const QString& query) { return Redirected(query); },
      this);
  connect(listener_, &TLoopbackRedirect::TimedOut, this, [this] {
    Finish(std::make_exception_ptr(EQlOAuthSignInFailed(
        OAuthFailure::timedOut, "The sign-in in the browser did not end within 3 minutes")));
  });
  if (!listener_->Listen()) {
    FailLater(std::make_exception_ptr(
        EQlOAuthSignInFailed(OAuthFailure::noRedirectPort,
                             "No port on 127.0.0.1 could be opened for the browser's answer")));
    return;
  }
  redirectUri_ = listener_->RedirectUri().toStdString();
  const AuthorizationRequest request{redirectUri_, state_, PkceChallenge(verifier_), loginHint_};
  // The heap QPointer is the opener's context: OpenerEnded takes and frees it, and it goes null if
  // this sign-in is deleted before the opener ends.
  ShellExecReport(AuthorizationUrl(provider_, request).c_str(), &TOAuthSignIn::OpenerEnded,
                  new QPointer<TOAuthSignIn>(this));
}

void TOAuthSignIn::Cancel() {
  // Set first, so a timeout or token answer still on its way finds Finish closed and done never
  // runs.
  finished_ = true;
  if (listener_) listener_->Close();
  // Stops every request of the shared token client, not only this sign-in's exchange.
  tokens_.Abort();
}

// Runs on the library's thread once xdg-open has ended.
void TOAuthSignIn::OpenerEnded(void* context, const char* failure) {
  const std::unique_ptr<QPointer<TOAuthSignIn>> signIn(
      static_cast<QPointer<TOAuthSignIn>*>(context));
  if (failure == nullptr) return;
  const std::string message =
      std::string("The browser for the sign-in did not open (") + failure + ").";
  QMetaObject::invokeMethod(
      qApp,
      [signIn = *signIn, message] {
        if (signIn) {
          signIn->Finish(std::make_exception_ptr(
              EQlOAuthSignInFailed(OAuthFailure::noBrowser, message)));
        }
      },
      Qt::QueuedConnection);
}

QString TOAuthSignIn::Redirected(const QString& query) {
  std::string code;
  try {
    code = CodeFromRedirect(query.toStdString(), state_);
  } catch (const EQlOAuthSignInFailed& refused) {
    // Deferred: Finish closes the listener, and the page text below has still to be returned to
    // it.
    FailLater(std::current_exception());
    return QStringLiteral("Вход не выполнен. %1 %2 Эту вкладку можно закрыть.")
        .arg(QString::fromStdString(ErrorAdvice(refused)),
             QString::fromStdString(ErrorBoxText(refused.Message())));
  }
  tokens_.Request(provider_.tokenEndpoint, TokenGrant::authorizationCode,
                  CodeExchangeForm(provider_, code, redirectUri_, verifier_),
                  [this](std::exception_ptr failure, TokenAnswer answer) {
                    if (!failure) failure = CheckAccount(answer);
                    // A token answer for another account than the login hint becomes a failure,
                    // and the answer passed on is emptied.
                    Finish(failure, failure ? TokenAnswer{} : std::move(answer));
                  });
  return QStringLiteral(
      "Вход выполнен. Вернитесь в Quillet: письмо отправляется. Эту вкладку можно закрыть.");
}

// Tokens of another account than the login box's are dropped here, unused.
std::exception_ptr TOAuthSignIn::CheckAccount(const TokenAnswer& answer) const {
  try {
    RequireSignedInAccount(answer, loginHint_);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void TOAuthSignIn::FailLater(std::exception_ptr failure) {
  QTimer::singleShot(0, this, [this, failure] { Finish(failure); });
}

void TOAuthSignIn::Finish(std::exception_ptr failure, TokenAnswer answer) {
  if (finished_) return;
  finished_ = true;
  if (listener_) listener_->Close();
  done_(failure, std::move(answer));
}

}  // namespace quillet
