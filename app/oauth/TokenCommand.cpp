#include "app/oauth/TokenCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/TextUtils.h"

extern char** environ;

namespace quillet {

namespace {

using Clock = std::chrono::steady_clock;

// The longest first line taken as a token; real ones are a few kilobytes.
constexpr size_t kMaxTokenLine = 64 * 1024;
// What is kept of each output stream: a byte more than the longest token, so
// a longer first line is told from one that fits.
constexpr size_t kMaxKeptOutput = kMaxTokenLine + 1;
// After the command has ended, the wait for the rest of its output: a process
// it left behind may hold the pipe open for good.
constexpr auto kDrainAfterExit = std::chrono::milliseconds(200);
constexpr int kPollSliceMs = 50;

// Both ends close when it goes out of scope; the write end may close early.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      throw EQlTokenCommandError(std::string("The token command could not be started: ") +
                                 std::strerror(errno));
    }
    read_.Reset(fds[0]);
    write_.Reset(fds[1]);
  }
  int ReadEnd() const { return read_.Get(); }
  int WriteEnd() const { return write_.Get(); }
  // The command holds its own copy; without closing ours the read never ends.
  void CloseWriteEnd() { write_.Reset(); }

 private:
  TFileDescriptor read_;
  TFileDescriptor write_;
};

// The started command's process group: killed and reaped when it goes out of
// scope before the command was seen to end.
class CommandGroup {
 public:
  CommandGroup(pid_t pid, TokenCommandStop* stop) : pid_(pid), stop_(stop) {
    if (stop_ != nullptr) stop_->Began(pid_);
  }
  ~CommandGroup() {
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    Reap(0);
  }
  CommandGroup(const CommandGroup&) = delete;
  CommandGroup& operator=(const CommandGroup&) = delete;

  // Whether the command has ended; its wait status is then Status.
  bool Ended() {
    if (!reaped_) Reap(WNOHANG);
    return reaped_;
  }
  int Status() const { return status_; }

 private:
  void Reap(int options) {
    const auto reap = [this, options] {
      reaped_ = ::waitpid(pid_, &status_, options) == pid_;
      return reaped_;
    };
    if (stop_ != nullptr) {
      stop_->Reap(reap);
    } else {
      reap();
    }
  }

  pid_t pid_;
  TokenCommandStop* stop_;
  bool reaped_ = false;
  int status_ = 0;
};

pid_t StartCommand(const std::string& command, int outFd, int errFd) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // A group of its own, so a time-out reaches whatever the command started;
  // signals this program ignores or blocks are the command's again.
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) {
    sigaddset(&defaults, signal);
  }
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  std::string shell = "/bin/sh", option = "-c", text = command;
  char* argv[] = {shell.data(), option.data(), text.data(), nullptr};
  pid_t pid = -1;
  const int failure = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    throw EQlTokenCommandError(std::string("The token command could not be started: ") +
                               std::strerror(failure));
  }
  return pid;
}

struct CommandOutput {
  std::string out;
  std::string err;
};

// Reads what is ready on the open descriptors; a descriptor at its end
// becomes -1.
void ReadReady(pollfd (&waits)[2], std::string* (&into)[2], int sliceMs) {
  if (::poll(waits, 2, sliceMs) <= 0) return;
  for (int i = 0; i < 2; ++i) {
    if (waits[i].fd < 0 || waits[i].revents == 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(waits[i].fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      waits[i].fd = -1;
      continue;
    }
    if (into[i]->size() < kMaxKeptOutput) {
      into[i]->append(chunk, std::min(static_cast<size_t>(got), kMaxKeptOutput - into[i]->size()));
    }
  }
}

std::string DurationText(int32_t ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " seconds";
  return std::to_string(ms) + " ms";
}

std::string FirstLine(const std::string& text) {
  return Trim(std::string_view(text).substr(0, text.find('\n')));
}

void CheckEnd(int status, const CommandOutput& output) {
  if (WIFSIGNALED(status)) {
    throw EQlTokenCommandError("The token command was ended by signal " +
                               std::to_string(WTERMSIG(status)) + " (" +
                               ::strsignal(WTERMSIG(status)) + ").");
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0) return;
  const std::string reason = FirstLine(output.err);
  throw EQlTokenCommandError("The token command ended with status " + std::to_string(code) +
                             (reason.empty() ? "." : ": " + reason));
}

std::string TokenOf(const CommandOutput& output) {
  const std::string token = FirstLine(output.out);
  if (token.empty()) throw EQlTokenCommandError("The token command printed no token.");
  if (token.size() > kMaxTokenLine) {
    throw EQlTokenCommandError("The token command printed a first line longer than " +
                               std::to_string(kMaxTokenLine) +
                               " bytes (64 KiB), which is no access token.");
  }
  for (const char c : token) {
    // A control character would break the login's framing.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw EQlTokenCommandError("The token command printed a line that is not an access token.");
    }
  }
  return token;
}

}  // namespace

void TokenCommandStop::Stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  if (group_ > 0) ::kill(-group_, SIGKILL);
}

bool TokenCommandStop::Stopped() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

void TokenCommandStop::Began(pid_t group) {
  const std::lock_guard<std::mutex> lock(mutex_);
  group_ = group;
  if (stopped_) ::kill(-group_, SIGKILL);
}

bool TokenCommandStop::Reap(const std::function<bool()>& reap) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const bool reaped = reap();
  if (reaped) group_ = -1;
  return reaped;
}

std::string RunTokenCommand(const std::string& command, int32_t timeoutMs,
                            TokenCommandStop* stop) {
  if (stop != nullptr && stop->Stopped()) {
    throw EQlTokenCommandError("The token command was stopped.");
  }
  Pipe out, err;
  CommandGroup group(StartCommand(command, out.WriteEnd(), err.WriteEnd()), stop);
  out.CloseWriteEnd();
  err.CloseWriteEnd();

  CommandOutput output;
  pollfd waits[2] = {{out.ReadEnd(), POLLIN, 0}, {err.ReadEnd(), POLLIN, 0}};
  std::string* into[2] = {&output.out, &output.err};
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!group.Ended()) {
    if (stop != nullptr && stop->Stopped()) {
      throw EQlTokenCommandError("The token command was stopped.");
    }
    if (Clock::now() >= deadline) {
      throw EQlTokenCommandError("The token command did not finish within " +
                                 DurationText(timeoutMs) + " and was stopped.");
    }
    ReadReady(waits, into, kPollSliceMs);
  }
  const auto drainEnd = Clock::now() + kDrainAfterExit;
  while ((waits[0].fd >= 0 || waits[1].fd >= 0) && Clock::now() < drainEnd) {
    ReadReady(waits, into, kPollSliceMs);
  }
  if (stop != nullptr && stop->Stopped()) {
    throw EQlTokenCommandError("The token command was stopped.");
  }
  CheckEnd(group.Status(), output);
  return TokenOf(output);
}

}  // namespace quillet
