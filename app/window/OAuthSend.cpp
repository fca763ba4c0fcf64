#include "app/window/OAuthSend.h"

#include <QTimer>

#include "app/oauth/OAuthErrors.h"
#include "app/oauth/TokenCommand.h"
#include "app/window/OAuthSignIn.h"
#include "app/window/OAuthTokenClient.h"
#include "app/window/OAuthTokenStore.h"
#include "app/window/SendRunner.h"
#include "platform/Errors.h"
#include "smtp/OAuthSasl.h"

namespace quillet {
namespace {

// A token this close to its end is not worth a connection.
constexpr std::chrono::seconds kExpiryMargin{60};
// What a provider that names no lifetime is trusted for.
constexpr std::chrono::seconds kAssumedLifetime{600};

bool IsRefusedToken(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const EQlOAuthRefused&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TOAuthSend::TOAuthSend(TSendRunner& runner, QObject* parent)
    : QObject(parent), runner_(runner), tokens_(new TOAuthTokenClient(this)) {
  connect(&runner_, &TSendRunner::Finished, this, &TOAuthSend::RunnerFinished);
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
  ours_ = false;
  retried_ = false;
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
    StartWithCommand(settings.tokenCommand);
  } else {
    StartWithProvider();
  }
}

void TOAuthSend::Cancel() {
  if (signIn_) signIn_->Cancel();
  delete signIn_;
  tokens_->Abort();
  obtaining_ = false;
}

// The command may take its 30 seconds; the window keeps drawing meanwhile.
void TOAuthSend::StartWithCommand(const std::string& command) {
  if (command_.joinable()) command_.join();
  form_.renewOAuthToken = [command] { return RunTokenCommand(command); };
  command_ = std::thread([this, command] {
    std::exception_ptr failure;
    std::string token;
    try {
      token = RunTokenCommand(command);
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        this,
        [this, failure, token] {
          if (!obtaining_) return;
          if (failure) return Fail(failure);
          SendWithToken(token);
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
  if (CacheFits()) return SendWithToken(cache_->accessToken);
  cache_.reset();
  const std::string refreshToken =
      TOAuthTokenStore(settingsPath_, form_.server, form_.login).Read();
  if (!refreshToken.empty()) return Refresh(refreshToken);
  SignIn();
}

bool TOAuthSend::CacheFits() const {
  return cache_ && cache_->section == OAuthSectionName(form_.server) &&
         cache_->account == form_.login &&
         std::chrono::steady_clock::now() + kExpiryMargin < cache_->expires;
}

void TOAuthSend::Refresh(const std::string& refreshToken) {
  tokens_->Request(
      provider_->tokenEndpoint, TokenGrant::refreshToken, RefreshForm(*provider_, refreshToken),
      [this](std::exception_ptr failure, TokenAnswer answer) { Obtained(failure, answer); });
}

void TOAuthSend::SignIn() {
  signIn_ = new TOAuthSignIn(
      *provider_, form_.login, *tokens_,
      [this](std::exception_ptr failure, TokenAnswer answer) {
        if (signIn_) signIn_->deleteLater();
        emit SigningIn({});
        Obtained(failure, answer);
      },
      this);
  signIn_->Start();
  emit SigningIn(QStringLiteral("Войдите в открывшемся окне браузера"));
}

void TOAuthSend::Obtained(std::exception_ptr failure, const TokenAnswer& answer) {
  const TOAuthTokenStore store(settingsPath_, form_.server, form_.login);
  try {
    if (failure) std::rethrow_exception(failure);
    if (!answer.refreshToken.empty()) store.Write(answer.refreshToken);
  } catch (const EQlOAuthSignInAgain&) {
    // The next press starts a sign-in instead of offering the dead token again.
    try {
      store.Forget();
    } catch (...) {
    }
    return Fail(std::current_exception());
  } catch (...) {
    return Fail(std::current_exception());
  }
  const auto lifetime = answer.expiresInSeconds > 0 ? std::chrono::seconds(answer.expiresInSeconds)
                                                    : kAssumedLifetime;
  cache_ = CachedToken{OAuthSectionName(form_.server), form_.login, answer.accessToken,
                       std::chrono::steady_clock::now() + lifetime};
  SendWithToken(answer.accessToken);
}

void TOAuthSend::SendWithToken(const std::string& accessToken) {
  obtaining_ = false;
  ours_ = provider_.has_value() && form_.renewOAuthToken == nullptr;
  LetterForm form = form_;
  form.oauthToken = accessToken;
  runner_.Start(std::move(form), filing_);
}

void TOAuthSend::RunnerFinished(std::exception_ptr failure, bool cancelled) {
  if (ours_ && !retried_ && !cancelled && IsRefusedToken(failure)) {
    // The server refused a token we thought valid: one refresh, one more try.
    retried_ = true;
    obtaining_ = true;
    cache_.reset();
    const std::string refreshToken =
        TOAuthTokenStore(settingsPath_, form_.server, form_.login).Read();
    if (!refreshToken.empty()) return Refresh(refreshToken);
    return SignIn();
  }
  emit Finished(failure, cancelled);
}

void TOAuthSend::Fail(std::exception_ptr failure) {
  obtaining_ = false;
  emit Finished(failure, false);
}

}  // namespace quillet
