#pragma once
// The access token from a command the user names, as msmtp's passwordeval
// runs one: a helper such as oama, or "pass show ...", that prints a fresh
// OAuth 2.0 access token and keeps the refresh token to itself.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "app/oauth/OAuthErrors.h"

namespace quillet {

inline constexpr int32_t kTokenCommandTimeoutMs = 30000;

// Ends a running token command from another thread - a window closing, a
// send cancelled - without waiting for the command: its whole process group
// is killed at once. Once stopped, it stops every command it is given later
// at its start.
class TokenCommandStop {
 public:
  // Thread-safe.
  void Stop();
  bool Stopped() const;

  // For RunTokenCommand: the command's group began; the reap runs under the
  // stop's lock, and once it reports the command reaped the group is no
  // longer this stop's to kill (its number may be another's then).
  void Began(pid_t group);
  bool Reap(const std::function<bool()>& reap);

 private:
  mutable std::mutex mutex_;
  pid_t group_ = -1;
  bool stopped_ = false;
};

// Runs the command through "sh -c" in a process group of its own, its input
// /dev/null, and returns the first line it prints, without the line end and
// the blanks around it. Raises EQlTokenCommandError when the command cannot
// start, ends with a status other than 0 (naming it and the first line the
// command wrote to its error output), prints no token, a line with control
// characters or a first line longer than 64 KiB, runs longer than timeoutMs,
// or is stopped; it and every process it started are then killed.
std::string RunTokenCommand(const std::string& command,
                            int32_t timeoutMs = kTokenCommandTimeoutMs,
                            TokenCommandStop* stop = nullptr);

}  // namespace quillet
