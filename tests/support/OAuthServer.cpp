#include "support/OAuthServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/JsonMembers.h"
#include "support/ChildProcess.h"
#include "support/LoopbackHttp.h"



extern char** environ;

namespace quillet::testing {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);

}  // namespace

OAuthServer::OAuthServer(const std::string& certificateFile, const std::string& keyFile) {
  std::vector<std::string> arguments = {
      "/usr/bin/python3", std::string(QUILLET_SOURCE_DIR) + "/tests/support/oauth_server.py",
      "--client-id", kClientId};
  if (!certificateFile.empty()) {
    arguments.insert(arguments.end(), {"--cert", certificateFile, "--key", keyFile});
    scheme_ = "https";
  }
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start /usr/bin/python3");
  }
  const std::string portLine = ReadFirstLine(pipeFds[0], kStartLimit);
  ::close(pipeFds[0]);
  const long port = std::strtol(portLine.c_str(), nullptr, 10);
  if (port <= 0 || port > 65535) {
    StopChild(pid_);
    pid_ = -1;
    throw std::runtime_error("the authorization server did not start: '" + portLine + "'");
  }
  port_ = static_cast<uint16_t>(port);
}

OAuthServer::~OAuthServer() {
  if (pid_ > 0) StopChild(pid_);
}

std::string OAuthServer::Url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

bool OAuthServer::Control(const std::string& action) const {
  return LoopbackHttp(Url("/control"), "action=" + action).status == 200;
}

int OAuthServer::Count(const std::string& what) const {
  const JsonMembers stats = ReadJsonMembers(LoopbackHttp(Url("/stats")).body);
  const auto found = stats.find(what);
  return found == stats.end() ? -1 : std::stoi(found->second);
}

}  // namespace quillet::testing
