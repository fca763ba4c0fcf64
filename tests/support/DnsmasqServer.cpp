/*
 * Starts dnsmasq as a child on a loopback port that was just found free for UDP, then polls until
 * that port can no longer be bound, which is taken to mean dnsmasq is listening. BindUdp serves
 * both the port pick and the poll. If the child exits early, the constructor retries on a fresh
 * port, up to kStartAttempts times. The child's pid is kept so the destructor can stop it.
 */
#include "support/DnsmasqServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

extern char** environ;

namespace quillet::testing {
namespace {

constexpr int kStartAttempts = 10;

constexpr const char* kDnsmasq = "/usr/sbin/dnsmasq";
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kPollStep = std::chrono::milliseconds(20);

// Binds a UDP socket on 127.0.0.1 at the port (0: any); its port, or 0
// when the port is taken.
uint16_t BindUdp(uint16_t port, int& fd) {
  // On success the socket stays open in fd for the caller to close; on any failure it is closed,
  // fd is set to -1 and 0 is returned.
  fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    return 0;
  }
  return ntohs(address.sin_port);
}

// Port 0 lets the kernel pick a port; it is released at once, so another process may take it
// before dnsmasq binds it.
uint16_t FreeUdpPort() {
  int fd = -1;
  const uint16_t port = BindUdp(0, fd);
  if (fd >= 0) ::close(fd);
  return port;
}

// dnsmasq holds the port once it has bound it: then it answers.
bool PortTaken(uint16_t port) {
  int fd = -1;
  BindUdp(port, fd);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return true;
}

}  // namespace

DnsmasqServer::DnsmasqServer(const StringList& records) {
  // A port free for UDP may be another process's for TCP, which dnsmasq
  // binds too: it then ends at once, and a fresh port is tried.
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (StartOn(FreeUdpPort(), records)) return;
  }
  throw std::runtime_error("dnsmasq ended at start on every port tried");
}

bool DnsmasqServer::StartOn(uint16_t port, const StringList& records) {
  port_ = port;
  // argv points into these strings, so they must stay alive until posix_spawn returns; the records
  // follow the fixed options.
  std::vector<std::string> arguments = {kDnsmasq, "--keep-in-foreground", "--no-resolv", "--no-hosts",
                                        "--conf-file=/dev/null", "--pid-file=", "--bind-interfaces",
                                        "--listen-address=127.0.0.1", "--port=" + std::to_string(port_),
                                        "--log-facility=/dev/null"};
  arguments.insert(arguments.end(), records.begin(), records.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, kDnsmasq, nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start dnsmasq");
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!PortTaken(port_)) {
    int status = 0;
    // The child ended before binding its port: it is reaped here, and returning false makes the
    // constructor try another port.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      StopChild(pid_);
      pid_ = -1;
      throw std::runtime_error("dnsmasq did not start in time");
    }
    std::this_thread::sleep_for(kPollStep);
  }
  return true;
}

DnsmasqServer::~DnsmasqServer() {
  if (pid_ > 0) StopChild(pid_);
}

}  // namespace quillet::testing
