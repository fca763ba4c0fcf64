/*
 * Parses a loopback URL, sends one GET or form POST over a fresh TCP connection, and reads the
 * reply until the server closes, the Content-Length is reached or the time limit ends. ReadAnswer
 * then turns the raw bytes into status, Location and body. A failure before a reply arrives gives
 * an empty HttpAnswer with status 0.
 */
#include "support/LoopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/TextUtils.h"

namespace quillet::testing {
namespace {

// Owns the descriptor and closes it on scope exit; a failed socket() leaves -1, which makes the
// later connect fail.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

HttpAnswer ReadAnswer(const std::string& raw) {
  HttpAnswer answer;
  const auto headEnd = raw.find("\r\n\r\n");
  // Without a status line or a complete header block, the answer stays empty with status 0.
  if (raw.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos) return answer;
  // Characters 9 to 11 of "HTTP/1.1 302 Found" are the status code; line.substr(9) below likewise
  // skips the 9 characters of "Location:".
  answer.status = std::stoi(raw.substr(9, 3));
  for (const std::string& line : SplitLines(raw.substr(0, headEnd))) {
    if (SameTextAscii(line.substr(0, line.find(':')), "Location"))
      answer.location = Trim(line.substr(9));
  }
  answer.body = raw.substr(headEnd + 4);
  return answer;
}

}  // namespace

HttpAnswer LoopbackHttp(const std::string& url, const std::string& formBody,
                        std::chrono::milliseconds limit) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) throw std::invalid_argument("not a loopback URL: " + url);
  const auto slash = url.find('/', prefix.size());
  const int port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
  const std::string target = slash == std::string::npos ? "/" : url.substr(slash);

  Socket socket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};

  std::string request = (formBody.empty() ? "GET " : "POST ") + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  if (!formBody.empty()) {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(formBody.size()) + "\r\n";
  }
  request += "\r\n" + formBody;
  // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE; a partial send gives an
  // empty answer.
  if (::send(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return {};
  }
  // Read until the server closes or the answer is complete by its length.
  std::string raw;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{socket.fd(), POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    const ssize_t got = ::recv(socket.fd(), chunk, sizeof chunk, 0);
    if (got <= 0) break;
    raw.append(chunk, static_cast<size_t>(got));
    const auto headEnd = raw.find("\r\n\r\n");
    // Stops early once the bytes after the blank line reach the Content-Length found in the header
    // block.
    const auto lengthAt = raw.find("Content-Length: ");
    if (headEnd != std::string::npos && lengthAt != std::string::npos && lengthAt < headEnd &&
        raw.size() >= headEnd + 4 + std::stoul(raw.substr(lengthAt + 16))) {
      break;
    }
  }
  return ReadAnswer(raw);
}

}  // namespace quillet::testing
