// The access token from a command: its first line, and a clear error when the
// command fails, prints nothing or hangs (then it and what it started are gone).

#include "app/oauth/TokenCommand.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::TempFolder;

TEST(TokenCommand, FirstLineWithoutLineEndAndBlanks) {
  EXPECT_EQ(RunTokenCommand("printf '  ya29.tok-123 \\r\\nsecond line\\n'"), "ya29.tok-123");
  EXPECT_EQ(RunTokenCommand("printf tok-without-line-end"), "tok-without-line-end");
  // Its error output is no part of the token, and what it wrote is read whole
  // even when it ends at once.
  EXPECT_EQ(RunTokenCommand("echo 'gpg: decrypted' >&2; head -c 5000 /dev/zero | tr '\\0' a"),
            std::string(5000, 'a'));
  EXPECT_EQ(RunTokenCommand("head -c 65536 /dev/zero | tr '\\0' a; echo; head -c 90000 /dev/zero"),
            std::string(65536, 'a'));
}

TEST(TokenCommand, FailuresSayWhatWentWrong) {
  struct Case {
    const char* command;
    const char* message;
  };
  for (const Case& c : {
           Case{"echo 'oama: no account x@y' >&2; echo partial; exit 3",
                "The token command ended with status 3: oama: no account x@y"},
           Case{"exit 1", "The token command ended with status 1."},
           Case{"/nonexistent/token-helper", "The token command ended with status 127: "
                                              "/bin/sh: 1: /nonexistent/token-helper: not found"},
           Case{"true", "The token command printed no token."},
           Case{"echo; echo token-on-second-line", "The token command printed no token."},
           Case{"printf 'tok\\001en\\n'",
                "The token command printed a line that is not an access token."},
           Case{"kill -KILL $$", "The token command was ended by signal 9 (Killed)."},
           Case{"head -c 65537 /dev/zero | tr '\\0' a",
                "The token command printed a first line longer than 65536 bytes (64 KiB), "
                "which is no access token."},
       }) {
    SCOPED_TRACE(c.command);
    try {
      RunTokenCommand(c.command);
      ADD_FAILURE() << "the command's failure must raise";
    } catch (const EQlTokenCommandError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

bool ProcessGone(pid_t pid) {
  // Killed but not yet reaped by its new parent counts as gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return !(stat >> pidText >> name >> state) || state == "Z";
}

TEST(TokenCommand, HangingCommandIsStoppedWithWhatItStarted) {
  TempFolder folder;
  const std::string pidFile = folder.File("sleeper.pid");
  try {
    RunTokenCommand("sleep 60 & echo $! > '" + pidFile + "'; wait", 300);
    FAIL() << "a hanging command must raise";
  } catch (const EQlTokenCommandError& error) {
    EXPECT_EQ(error.Message(), "The token command did not finish within 300 ms and was stopped.");
  }
  const pid_t sleeper = std::stoi(folder.Read("sleeper.pid"));
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ProcessGone(sleeper);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the command's child " << sleeper << " still runs";
  if (!gone) ::kill(sleeper, SIGKILL);
}

// A stop from another thread ends the command and what it started at once,
// long before its time limit; a stopped stop stops the next command at its start.
TEST(TokenCommand, StopEndsTheCommandGroupAtOnce) {
  TempFolder folder;
  const std::string pidFile = folder.File("sleeper.pid");
  TokenCommandStop stop;
  std::thread stopper([&] {
    for (int i = 0; i < 500 && folder.Read("sleeper.pid").find('\n') == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop.Stop();
  });
  try {
    RunTokenCommand("sleep 60 & echo $! > '" + pidFile + "'; wait", 60000, &stop);
    ADD_FAILURE() << "a stopped command must raise";
  } catch (const EQlTokenCommandError& error) {
    EXPECT_EQ(error.Message(), "The token command was stopped.");
  }
  stopper.join();
  const pid_t sleeper = std::stoi(folder.Read("sleeper.pid"));
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ProcessGone(sleeper);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the command's child " << sleeper << " still runs";
  if (!gone) ::kill(sleeper, SIGKILL);

  EXPECT_THROW(RunTokenCommand("touch '" + folder.File("ran") + "'; echo t", 60000, &stop),
               EQlTokenCommandError);
  EXPECT_EQ(folder.Read("ran"), "<missing>");
}

}  // namespace
}  // namespace quillet
