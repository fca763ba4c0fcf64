#pragma once
// The access token from a command the user names, as msmtp's passwordeval
// runs one: a helper such as oama, or "pass show ...", that prints a fresh
// OAuth 2.0 access token and keeps the refresh token to itself.

#include <cstdint>
#include <string>

#include "app/oauth/OAuthErrors.h"

namespace quillet {

inline constexpr int32_t kTokenCommandTimeoutMs = 30000;

// Runs the command through "sh -c" in a process group of its own, its input
// /dev/null, and returns the first line it prints, without the line end and
// the blanks around it. Raises EQlTokenCommandError when the command cannot
// start, ends with a status other than 0 (naming it and the first line the
// command wrote to its error output), prints no token or a line with control
// characters, or runs longer than timeoutMs; it and every process it started
// are then killed.
std::string RunTokenCommand(const std::string& command,
                            int32_t timeoutMs = kTokenCommandTimeoutMs);

}  // namespace quillet
