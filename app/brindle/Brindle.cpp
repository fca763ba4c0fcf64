// The desktop opener: hands a URL to xdg-open, which starts the desktop's
// handler for the URL's scheme.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "app/ShellExec.h"

extern char** environ;

namespace {

using Opener = void (*)(const char* url);
using Report = void (*)(void* context, const char* failure);

constexpr const char* kOpenerProgram = "xdg-open";

std::atomic<Opener> customOpener{nullptr};

void Tell(Report done, void* context, const std::string& failure) {
  if (done != nullptr) done(context, failure.empty() ? nullptr : failure.c_str());
}

// What xdg-open's exit status means (xdg-open(1), "EXIT CODES").
std::string ExitReason(int status) {
  if (WIFSIGNALED(status)) {
    return std::string(kOpenerProgram) + " was ended by signal " + std::to_string(WTERMSIG(status));
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0) return {};
  static constexpr const char* kMeanings[] = {
      nullptr, "error in command line syntax", "the URL names a file that does not exist",
      "a required tool could not be found", "the action failed"};
  std::string reason = std::string(kOpenerProgram) + " ended with code " + std::to_string(code);
  if (code > 0 && code < 5) reason += std::string(": ") + kMeanings[code];
  return reason;
}

// Waits for the child in the background so it never stays a zombie, then
// reports how it ended.
void ReapLater(pid_t child, Report done, void* context) {
  try {
    std::thread([child, done, context] {
      int status = 0;
      pid_t ended = -1;
      while ((ended = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
      }
      Tell(done, context, ended == child ? ExitReason(status) : std::string());
    }).detach();
  } catch (...) {
    // Without a thread the child is reaped by nobody until we exit; the URL
    // is still opened, and nobody can tell how.
    Tell(done, context, {});
  }
}

// Starts the opener; "" or why it could not be started.
std::string OpenWithXdgOpen(const std::string& url, Report done, void* context) {
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return "out of resources";
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                       fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return "out of resources";
  }
  // Its own session, so the opener outlives a closed terminal of ours.
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::string program = kOpenerProgram;
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return program + " could not be started: " + std::strerror(error);
  ReapLater(child, done, context);
  return {};
}

void Open(const char* url, Report done, void* context) {
  if (url == nullptr) return;
  const std::string copy(url);  // the caller frees its string as soon as we return
  if (const Opener opener = customOpener.load()) {
    opener(copy.c_str());
    Tell(done, context, {});
    return;
  }
  if (std::string failure = OpenWithXdgOpen(copy, done, context); !failure.empty()) {
    Tell(done, context, failure);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ShellExec(const char* url) {
  Open(url, nullptr, nullptr);
}

extern "C" __attribute__((visibility("default"))) void ShellExecReport(const char* url, Report done,
                                                                       void* context) {
  Open(url, done, context);
}

extern "C" __attribute__((visibility("default"))) void ShellExecSetOpener(Opener opener) {
  customOpener.store(opener);
}
