#pragma once
// The keyring helper: the program started again as a process of its own
// (quillet --keyring-helper) that makes one keyring call and answers over its
// standard output. The keyring libraries may wait inside a call for as long
// as the bus or the daemon lets them (a KWallet check waits out the bus's
// 25 seconds, a daemon may never answer); in a separate process the window
// can stop that wait at its own limit by ending the process.

namespace quillet {

inline constexpr const char* kKeyringHelperOption = "--keyring-helper";

// Reads one request from standard input, asks the desktop's keyring and
// writes the reply; the exit code is 0 when a reply was written.
int RunKeyringHelper(int argc, char* argv[]);

}  // namespace quillet
