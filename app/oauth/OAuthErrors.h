#pragma once
// Errors of the OAuth 2.0 sign-in. Their messages are whole Russian sentences
// for the error box, each saying what the user can do next.

#include <string>

#include "platform/Errors.h"

namespace quillet {

// A sign-in that did not end with a token: denied in the browser, an answer
// that belongs to another sign-in, no answer in time, or a provider refusing
// the code or the settings.
class EQlOAuthSignInFailed : public EQlException {
 public:
  using EQlException::EQlException;
};

// The provider no longer takes the stored refresh token (invalid_grant): the
// user has to sign in again in the browser.
class EQlOAuthSignInAgain : public EQlOAuthSignInFailed {
 public:
  EQlOAuthSignInAgain()
      : EQlOAuthSignInFailed(
            "Сервер входа больше не принимает сохранённый вход в эту учётную запись "
            "(invalid_grant): вход отозван или устарел. Нажмите «Отправить письмо» ещё раз "
            "и войдите в браузере заново; письмо не отправлено") {}
};

// The sign-in in the browser ended in another account than the one in the
// login box: its tokens are neither used nor kept.
class EQlOAuthWrongAccount : public EQlOAuthSignInFailed {
 public:
  using EQlOAuthSignInFailed::EQlOAuthSignInFailed;
};

// A provider that takes OAuth only, for which this build has no client ID.
class EQlOAuthNoClient : public EQlException {
 public:
  using EQlException::EQlException;
};

// The command that prints an access token failed: it could not start, ended
// with another status than 0, printed no token, or ran too long.
class EQlTokenCommandError : public EQlException {
 public:
  using EQlException::EQlException;
};

}  // namespace quillet
