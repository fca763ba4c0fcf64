/*
 * Test-side socket helpers. LoopbackListener opens a listening TCP socket on the IPv4 or IPv6
 * loopback address, reads back the port it got, and Accept waits for a client and hands it over as
 * a PeerConnection. PeerConnection sends and receives raw bytes with time limits and closes its
 * descriptor when destroyed. FillAcceptQueue opens extra non-blocking connections to the listener
 * until one fails to complete, and keeps them open until the listener is destroyed. Every socket
 * opened here has close-on-exec set.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillet::testing {
namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// True only when poll reports the one descriptor within limitMs, which also covers error and
// hang-up states; a timeout or a poll failure gives false.
bool WaitFor(int fd, short events, int limitMs) {
  pollfd watched{fd, events, 0};
  return poll(&watched, 1, limitMs) == 1;
}

}  // namespace

PeerConnection::~PeerConnection() { Close(); }

// Loops because send may take only part of the bytes; MSG_NOSIGNAL turns a closed peer into an
// error return rather than SIGPIPE, and any send returning 0 or less throws.
void PeerConnection::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("peer write failed");
    done += static_cast<size_t>(sent);
  }
}

// Returns at most count bytes, possibly fewer: it stops when a wait of limitMs passes with nothing
// to read, at end of stream or on error. Each wait gets the full limit, so the whole call can take
// longer than limitMs.
std::string PeerConnection::Read(size_t count, int limitMs) {
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < count && WaitFor(fd_, POLLIN, limitMs)) {
    // Each read is capped by both the buffer and the bytes still wanted, so nothing past count is
    // consumed.
    const ssize_t got = ::recv(fd_, buffer, std::min(sizeof(buffer), count - bytes.size()), 0);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

// Setting fd_ to -1 makes a second Close, such as the one in the destructor, do nothing.
void PeerConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Binds port 0 so the kernel picks a free port, then reads it back with getsockname; failure at
// any step throws.
LoopbackListener::LoopbackListener(int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof(address);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd_, backlog) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("loopback listener failed");
  }
  port_ = ntohs(address.sin_port);
}

// Binds ::1 with a fixed backlog of 8; the port is read back the same way, so port 0 also lets the
// kernel choose.
LoopbackListener::LoopbackListener(IPv6Loopback, uint16_t port) {
  fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  socklen_t size = sizeof(address);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("IPv6 loopback listener failed");
  }
  port_ = ntohs(address.sin6_port);
}

// The filler connections are closed before the listener itself.
LoopbackListener::~LoopbackListener() {
  for (int fd : fillers_) ::close(fd);
  if (fd_ >= 0) ::close(fd_);
}

// With no client within limitMs a default PeerConnection is returned; callers check it with
// Valid().
PeerConnection LoopbackListener::Accept(int limitMs) {
  if (!WaitFor(fd_, POLLIN, limitMs)) return PeerConnection();
  return PeerConnection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

// Makes at most 16 connection attempts and keeps every descriptor in fillers_. Returns true as
// soon as one does not become writable within 200 ms, which is taken to mean the accept queue is
// full.
bool LoopbackListener::FillAcceptQueue() {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    fillers_.push_back(fd);
    const sockaddr_in address = Loopback(port_);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // A handshake that does not finish quickly means the queue is full.
    if (!WaitFor(fd, POLLOUT, 200)) return true;
  }
  // All 16 connections completed, so the queue did not fill.
  return false;
}

}  // namespace quillet::testing
