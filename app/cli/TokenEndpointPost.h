#pragma once
// quillet-send's way to a token endpoint: the form posted over HTTPS with
// libcurl and the system's certificate checks, no redirect followed.

#include <string>

#include "app/oauth/TokenSource.h"

namespace quillet {

inline constexpr long kTokenEndpointLimitSeconds = 30;

// Raises EQlOAuthSignInFailed when no HTTP answer came.
HttpAnswer PostTokenForm(const std::string& endpoint, const std::string& form);

}  // namespace quillet
