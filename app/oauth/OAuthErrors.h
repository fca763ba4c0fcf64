#pragma once
// Errors of the OAuth 2.0 sign-in. Their messages are English and carry the
// details (server, status, account); the kind of failure picks the Russian
// sentence of the error advice, which says what the user can do next.

#include <string>
#include <utility>

#include "platform/Errors.h"

namespace quillet {

// Every way a sign-in can fail that the user is told about on its own.
enum class OAuthFailure {
  unsafeEndpoint,     // an endpoint that is neither https nor plain http to this machine
  noToken,            // the token endpoint answered without an access token
  foreignAnswer,      // the browser's answer carries another sign-in's state
  denied,             // the user did not allow the access in the browser
  refusedInBrowser,   // the provider sent the browser back with another error
  noCode,             // the provider sent the browser back without a code
  accountUnnamed,     // the answer does not say which account signed in
  wrongAccount,       // another account than the login box's signed in
  signInAgain,        // the stored sign-in is gone or no longer taken
  timedOut,           // the sign-in in the browser did not end in time
  noRedirectPort,     // no port on 127.0.0.1 for the browser's answer
  noBrowser,          // the browser for the sign-in did not open
  unreachable,        // the token endpoint gave no HTTP answer
  noBuiltInClient,    // a provider taking OAuth only, with no client ID in this build
  noGoogleClient,     // the same for Google, which also takes an app password
  noClientSetting,    // a provider of the settings file without its ClientId
};

// Root of the sign-in's errors: the kind of failure rides with the message.
class EQlOAuthError : public EQlException {
 public:
  EQlOAuthError(OAuthFailure reason, std::string message)
      : EQlException(std::move(message)), reason_(reason) {}
  OAuthFailure Reason() const noexcept { return reason_; }

 private:
  OAuthFailure reason_;
};

// A sign-in that did not end with a token: denied in the browser, an answer
// that belongs to another sign-in, no answer in time, or a provider refusing
// the code or the settings.
class EQlOAuthSignInFailed : public EQlOAuthError {
 public:
  using EQlOAuthError::EQlOAuthError;
};

// The provider no longer takes the stored refresh token (invalid_grant), or
// none is stored: the user has to sign in again in the browser.
class EQlOAuthSignInAgain : public EQlOAuthSignInFailed {
 public:
  explicit EQlOAuthSignInAgain(
      std::string message = "The OAuth server no longer accepts the stored sign-in (invalid_grant).")
      : EQlOAuthSignInFailed(OAuthFailure::signInAgain, std::move(message)) {}
};

// The sign-in in the browser ended in another account than the one in the
// login box: its tokens are neither used nor kept.
class EQlOAuthWrongAccount : public EQlOAuthSignInFailed {
 public:
  explicit EQlOAuthWrongAccount(std::string message)
      : EQlOAuthSignInFailed(OAuthFailure::wrongAccount, std::move(message)) {}
};

// A provider that takes OAuth only, for which this build has no client ID.
class EQlOAuthNoClient : public EQlOAuthError {
 public:
  using EQlOAuthError::EQlOAuthError;
};

// The command that prints an access token failed: it could not start, ended
// with another status than 0, printed no token, or ran too long.
class EQlTokenCommandError : public EQlException {
 public:
  using EQlException::EQlException;
};

}  // namespace quillet
