/*
 * Starts and ends the helper processes the tests use. RunChild spawns a program with an edited
 * environment, writes its input, and gathers stdout and stderr through poll until both close or
 * the limit passes, then reaps it. StartPortServer spawns a long-lived server whose first stdout
 * line must be its port, read by ReadFirstLine. StopChild ends such a server with SIGTERM, then
 * SIGKILL. Every pipe is close-on-exec, so the child keeps only the ends duplicated onto its
 * standard streams.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

// POSIX does not require any header to declare environ, hence this declaration.
extern char** environ;

namespace quillet::testing {

namespace {

// Keeps each inherited entry whose name no change mentions, then appends the changes that have a
// value, so a change without one removes the variable. For example, changes LANG=C and HOME
// without a value turn an environment holding LANG and HOME into one with LANG=C and no HOME.
std::vector<std::string> ChangedEnvironment(const ChildEnvironment& environment) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool changed = false;
    for (const auto& change : environment.changes) changed = changed || change.first == name;
    if (!changed) result.push_back(text);
  }
  for (const auto& [name, value] : environment.changes) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

// The pointers point into texts, so texts must stay alive and unchanged while they are in use; the
// trailing null ends the list as posix_spawn requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = fds[0];
    write = fds[1];
  }
  // Each close sets the end to -1, so closing an end early and then running the destructor never
  // closes a descriptor twice.
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildEnvironment& environment, const std::string& input,
                     std::chrono::milliseconds limit) {
  std::vector<std::string> argvTexts = {program};
  argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envTexts = ChangedEnvironment(environment);
  std::vector<char*> argv = Pointers(argvTexts);
  std::vector<char*> envp = Pointers(envTexts);

  // A child that exits without reading its input must not kill us with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so program must be a path.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  // The parent closes the child's ends so that out and err reach end of file when the child exits;
  // a kept write end would hold them open until the deadline. Stdin is then made non-blocking so
  // that a large input cannot stall the loop.
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();
  ::fcntl(in.write, F_SETFL, O_NONBLOCK);

  ChildResult result;
  size_t written = 0;
  // With no input, stdin closes at once and the child sees end of file.
  if (input.empty()) in.CloseWrite();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timedOut = false;
  while (out.read >= 0 || err.read >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    // A closed end is -1, which poll skips, so finished streams drop out of the wait.
    pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    // A failed write or a fully written input closes stdin. Because SIGPIPE is ignored, a child
    // that has closed its stdin makes the write fail instead of killing the process.
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const ssize_t sent = ::write(in.write, input.data() + written, input.size() - written);
      if (sent > 0) written += static_cast<size_t>(sent);
      if (sent < 0 || written == input.size()) in.CloseWrite();
    }
    for (int i = 0; i < 2; ++i) {
      // A read of 0 or an error closes that stream, and the loop ends once both streams are
      // closed.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Pipe& source = i == 0 ? out : err;
      char chunk[4096];
      const ssize_t got = ::read(source.read, chunk, sizeof chunk);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(chunk, static_cast<size_t>(got));
      } else {
        source.CloseRead();
      }
    }
  }
  in.CloseWrite();
  // After a timeout the child is killed, and waitpid reaps it in either case. exitCode is -1 for a
  // timeout or for a child that did not exit normally.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = (!timedOut && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

// Reads 64-byte chunks until an LF, end of file, an error or the deadline. It returns the text
// before the first LF, or all of it when no LF came, and bytes after the LF are discarded.
std::string ReadFirstLine(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{fd, POLLIN, 0};
    // An expired or interrupted poll loops back to the deadline check.
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[64];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    line.append(chunk, static_cast<size_t>(got));
  }
  return line.substr(0, line.find('\n'));
}

// Allows 5 seconds after SIGTERM, checking every 20 ms, before sending SIGKILL; both paths reap
// the child.
void StopChild(pid_t pid) {
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}


// arguments[0] is the program path and environ passes unchanged. Stdout goes to a pipe, stdin
// reads /dev/null, and stderr stays shared with the test process.
StartedServer StartPortServer(std::vector<std::string> arguments, const std::string& what,
                              std::chrono::milliseconds limit) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  StartedServer started;
  const int spawned = ::posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  // The parent's write end is already closed, so ReadFirstLine sees end of file if the server dies
  // before printing.
  const std::string portLine = ReadFirstLine(pipeFds[0], limit);
  ::close(pipeFds[0]);
  // strtol reads the leading digits, so "8025" gives 8025. An empty or non-numeric line gives 0
  // and fails the check, as does anything over 65535, and the child is stopped before the throw.
  const long port = std::strtol(portLine.c_str(), nullptr, 10);
  if (port <= 0 || port > 65535) {
    StopChild(started.pid);
    throw std::runtime_error(what + " did not start: '" + portLine + "'");
  }
  started.port = static_cast<uint16_t>(port);
  return started;
}

}  // namespace quillet::testing
