/*
 * Starts the Python authorization server as a child process and wraps the HTTP calls tests make to
 * it. The constructor passes the client id and, when a certificate is given, the certificate and
 * key so the server speaks HTTPS. StartPortServer returns the child's pid and the port it
 * reported. Url joins scheme, loopback address and port. Control and Count go through LoopbackHttp
 * to /control and /stats. The destructor stops the child only when a pid was recorded.
 */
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

#include "coders/JsonMembers.h"
#include "support/ChildProcess.h"
#include "support/LoopbackHttp.h"




namespace quillet::testing {
namespace {

// Passed to StartPortServer as the longest wait for the child to start and report its port.
constexpr auto kStartLimit = std::chrono::seconds(20);

}  // namespace

OAuthServer::OAuthServer(const std::string& certificateFile, const std::string& keyFile) {
  std::vector<std::string> arguments = {
      "/usr/bin/python3", std::string(QUILLET_SOURCE_DIR) + "/tests/support/oauth_server.py",
      "--client-id", kClientId};
  // An empty certificate path leaves the scheme at http, and the key path is then ignored.
  if (!certificateFile.empty()) {
    arguments.insert(arguments.end(), {"--cert", certificateFile, "--key", keyFile});
    scheme_ = "https";
  }
  const StartedServer started = StartPortServer(std::move(arguments), "the authorization server", kStartLimit);
  pid_ = started.pid;
  port_ = started.port;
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
  // std::stoi throws when the member's value is not a number.
  return found == stats.end() ? -1 : std::stoi(found->second);
}

}  // namespace quillet::testing
