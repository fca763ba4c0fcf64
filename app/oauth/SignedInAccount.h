#pragma once
// Whose account a sign-in in the browser ended in. The browser's address -
// the state and the PKCE challenge with it - can be read by any local user,
// who could sign in to an account of their own and hand that code to the
// listener: the tokens would then send the user's letters through another's
// account. So the account the ID token names (OpenID Connect Core 1.0
// section 2), which the token endpoint gave with the tokens, must be the one
// in the login box. It came straight from the endpoint, over TLS or on this
// machine, so its signature need not be checked (section 3.1.3.7).

#include <string>
#include <string_view>
#include <vector>

#include "app/oauth/OAuthProvider.h"

namespace quillet {

// The names an ID token gives its account: "email", unless "email_verified"
// is false, then "preferred_username"; none when it cannot be read.
std::vector<std::string> IdTokenAccounts(std::string_view idToken);

// Raises EQlOAuthWrongAccount, naming the account that signed in, when no
// name the answer's ID token gives is the login (ASCII case aside), and
// EQlOAuthSignInFailed when it gives none: the scope must then ask for
// "openid email".
void RequireSignedInAccount(const TokenAnswer& answer, std::string_view login);

}  // namespace quillet
