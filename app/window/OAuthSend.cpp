#include "app/window/OAuthSend.h"

#include <QTimer>

#include "app/oauth/OAuthErrors.h"
#include "app/oauth/SignedInAccount.h"
#include "app/oauth/TokenCommand.h"
#include "app/oauth/TokenEndpointPost.h"
#include "app/window/OAuthSignIn.h"
#include "app/window/OAuthTokenClient.h"
#include "app/window/OAuthTokenStore.h"
#include "app/window/SendRunner.h"
#include "platform/Errors.h"
#include "smtp/OAuthSasl.h"

namespace quillet {

TOAuthSend::TOAuthSend(TSendRunner& runner, QObject* parent)
    : QObject(parent),
      runner_(runner),
      tokens_(new TOAuthTokenClient(this)),
      cache_(std::make_shared<AccessTokenCache>()) {
  connect(&runner_, &TSendRunner::Finished, this, &TOAuthSend::Finished);
  connect(&runner_.Progress(), &TSendProgress::CancelRequested, this,
          &TOAuthSend::CancelledByUser);
}

TOAuthSend::~TOAuthSend() {
  Cancel();
  if (command_.joinable()) command_.join();
}

bool TOAuthSend::Busy() const { return obtaining_ || runner_.Busy(); }

void TOAuthSend::Start(LetterForm form, const std::string& settingsPath, SentFiling filing) {
  if (runner_.Busy()) return;
  if (obtaining_) {
    // A browser tab closed by mistake would hold the button for minutes:
    // pressing it again starts the sign-in afresh.
    if (!signIn_) return;
    Cancel();
  }
  const OAuthSettings settings = OAuthSettingsFor(form.server, settingsPath);
  // A typed password means the server is used as before, app passwords included.
  if (!form.password.empty() || !settings.Any()) {
    runner_.Start(std::move(form), std::move(filing));
    return;
  }
  form_ = std::move(form);
  filing_ = std::move(filing);
  settingsPath_ = settingsPath;
  provider_ = settings.provider;
  obtaining_ = true;
  if (!settings.tokenCommand.empty()) {
    commandStop_ = std::make_shared<TokenCommandStop>();
    ShowWaiting(QStringLiteral("Получение ключа входа OAuth от команды…"));
    Obtain(std::make_shared<CommandTokenSource>(settings.tokenCommand, kTokenCommandTimeoutMs,
                                                commandStop_));
  } else {
    StartWithProvider();
  }
}

void TOAuthSend::Cancel() {
  if (commandStop_) commandStop_->Stop();
  if (signIn_) signIn_->Cancel();
  delete signIn_;
  tokens_->Abort();
  if (obtaining_) runner_.Progress().hide();
  obtaining_ = false;
  ++generation_;
}

void TOAuthSend::Obtain(std::shared_ptr<TokenSource> source) {
  if (command_.joinable()) command_.join();
  const unsigned generation = ++generation_;
  command_ = std::thread([this, source, generation] {
    std::exception_ptr failure;
    std::string token;
    try {
      token = source->Token();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        this,
        [this, failure, token, source, generation] {
          if (!obtaining_ || generation != generation_) return;
          if (failure) return Fail(failure);
          SendWithToken(token, source);
        },
        Qt::QueuedConnection);
  });
}

void TOAuthSend::StartWithProvider() {
  try {
    RequireClientId(*provider_, form_.server);
  } catch (...) {
    return Fail(std::current_exception());
  }
  std::string refreshToken = TOAuthTokenStore(settingsPath_, form_.server, form_.login).Read();
  const std::string key = AccessTokenCache::CacheKey(form_.server, form_.login);
  if (refreshToken.empty() && cache_->Fitting(key).empty()) return SignIn();
  ShowWaiting(QStringLiteral("Получение ключа входа OAuth…"));
  Obtain(StoredSignIn(std::move(refreshToken)));
}

// Runs on the thread that asks for a token: the token endpoint is waited for
// there, and what the provider says of the refresh token is stored at once.
std::shared_ptr<TokenSource> TOAuthSend::StoredSignIn(std::string refreshToken) const {
  const TOAuthTokenStore store(settingsPath_, form_.server, form_.login);
  auto source = std::make_shared<RefreshTokenSource>(
      *provider_, std::move(refreshToken), PostTokenForm, cache_,
      AccessTokenCache::CacheKey(form_.server, form_.login), [store](const std::string& token) {
        if (!token.empty()) return store.Write(token);
        try {
          store.Forget();
        } catch (...) {
          // The provider's refusal is the news, not a settings file that stays as it was.
        }
      });
  source->RequireAccount(form_.login);
  return source;
}

void TOAuthSend::SignIn() {
  signIn_ = new TOAuthSignIn(
      *provider_, form_.login, *tokens_,
      [this](std::exception_ptr failure, TokenAnswer answer) {
        if (signIn_) signIn_->deleteLater();
        emit SigningIn({});
        SignedIn(failure, answer);
      },
      this);
  signIn_->Start();
  const QString text = QStringLiteral("Войдите в открывшемся окне браузера");
  ShowWaiting(text);
  emit SigningIn(text);
}

void TOAuthSend::SignedIn(std::exception_ptr failure, const TokenAnswer& answer) {
  const TOAuthTokenStore store(settingsPath_, form_.server, form_.login);
  std::string refreshToken = answer.refreshToken;
  try {
    if (failure) std::rethrow_exception(failure);
    if (refreshToken.empty()) {
      refreshToken = store.Read();
    } else {
      store.Write(refreshToken);
    }
  } catch (...) {
    return Fail(std::current_exception());
  }
  cache_->Keep(AccessTokenCache::CacheKey(form_.server, form_.login), answer);
  const std::shared_ptr<TokenSource> source = StoredSignIn(std::move(refreshToken));
  // The access token just given, from the cache: no request.
  std::string token;
  try {
    token = source->Token();
  } catch (...) {
    return Fail(std::current_exception());
  }
  SendWithToken(token, source);
}

void TOAuthSend::SendWithToken(const std::string& accessToken,
                               std::shared_ptr<TokenSource> source) {
  obtaining_ = false;
  LetterForm form = form_;
  form.oauthToken = accessToken;
  form.renewOAuthToken = RenewalFrom(std::move(source));
  runner_.Start(std::move(form), filing_);
}

void TOAuthSend::Fail(std::exception_ptr failure) {
  obtaining_ = false;
  runner_.Progress().hide();
  emit Finished(failure, false);
}

// The form stays frozen, as in the send that follows, until the token is there.
void TOAuthSend::ShowWaiting(const QString& text) {
  TSendProgress& progress = runner_.Progress();
  progress.Reset();
  progress.ShowStatus(text);
  progress.show();
}

// The progress window's Cancel: during the wait for a token it is ours; a
// renewal by the command during the send ends with it too.
void TOAuthSend::CancelledByUser() {
  if (commandStop_) commandStop_->Stop();
  if (!obtaining_) return;
  Cancel();
  emit SigningIn({});
  emit Finished(nullptr, true);
}

}  // namespace quillet
