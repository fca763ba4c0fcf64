#pragma once
// The way to a token endpoint, for quillet-send and the window alike: the
// form posted over HTTPS with libcurl (opened at its first use) and the
// system's certificate checks, no redirect followed.

#include <atomic>
#include <string>

#include "app/oauth/TokenSource.h"

namespace quillet {

inline constexpr long kTokenEndpointLimitSeconds = 30;

// Raises EQlOAuthSignInFailed when no HTTP answer came within
// kTokenEndpointLimitSeconds.
HttpAnswer PostTokenForm(const std::string& endpoint, const std::string& form);
// The same, given up (with that error) within a second of stop becoming true.
HttpAnswer PostTokenFormUntil(const std::string& endpoint, const std::string& form,
                              const std::atomic<bool>& stop);

}  // namespace quillet
