/*
 * A background thread accepts one loopback connection and walks the script line by line. Each step
 * either sends bytes or checks what the client sent, and the first mismatch is stored in failure_
 * and ends the run. Connection keeps the socket together with the bytes read but not yet consumed.
 * ExpectLine, TakeData and ExpectClose share that buffer, so bytes that arrive in the same read as
 * an earlier line stay available to the next step. Every wait goes through WaitReadable, which
 * also watches the stop pipe: the destructor writes to it to cut a running script short, while
 * Finish only joins. tag_, dataBytes_ and receivedLines_ are written by the thread and meant to be
 * read after the join.
 */
#include "support/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace quillet::testing {

namespace {

using Clock = std::chrono::steady_clock;

// ready means the watched descriptor has input, stopped means the stop pipe was written or poll
// failed, and timedOut means the deadline passed.
enum class WaitResult { ready, timedOut, stopped };

// Waits until fd is readable, the stop pipe is written, or the deadline passes.
WaitResult WaitReadable(int fd, int stopFd, Clock::time_point deadline) {
  // The remaining time is worked out again on each pass, so retries after EINTR never stretch the
  // deadline.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The remainder is truncated to whole milliseconds, so less than 1 ms left counts as timed
    // out.
    if (left.count() <= 0) return WaitResult::timedOut;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // The stop pipe is checked before the socket, so stopping wins when both are readable at once.
    if (ready < 0 || (fds[1].revents & POLLIN)) return WaitResult::stopped;
    // A zero result from poll loops back, and the next pass then reports the timeout.
    if (ready > 0) return WaitResult::ready;
  }
}

// Turns a RAW step's escapes into bytes. A lone backslash at the very end is kept as it is. Any
// other escaped character, a backslash among them, stands for itself. \xNN reads the next two
// characters as hexadecimal; when fewer than two follow, the x is kept and those characters are
// copied as they are.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    const char kind = text[++i];
    if (kind == 'r') bytes += '\r';
    else if (kind == 'n') bytes += '\n';
    else if (kind == 't') bytes += '\t';
    else if (kind == 'x' && i + 2 < text.size()) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else bytes += kind;
  }
  return bytes;
}

// Control bytes shown as escapes, so a report shows what was on the wire.
std::string Visible(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r') text += "\\r";
    else if (c == '\n') text += "\\n";
    else if (c < 32) text += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) +
                             "0123456789ABCDEF"[c & 15];
    else text += static_cast<char>(c);
  }
  return text;
}

// A prefix longer than the text never matches. An empty prefix always matches.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

void SendAll(int fd, const std::string& bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process.
    const ssize_t sent = ::send(fd, bytes.data() + pos, bytes.size() - pos, MSG_NOSIGNAL);
    if (sent <= 0) return;  // the client went away; the next expectation reports it
    pos += static_cast<size_t>(sent);
  }
}

// Reads until the input holds the terminator; "" or why it never came.
std::string ReadUntil(int fd, int stopFd, std::string& input, const std::string& terminator,
                             std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  size_t searchFrom = 0;
  while (input.find(terminator, searchFrom) == std::string::npos) {
    // Only the new bytes and the tail a terminator could start in are searched again.
    searchFrom = input.size() >= terminator.size() ? input.size() - terminator.size() + 1 : 0;
    const WaitResult wait = WaitReadable(fd, stopFd, deadline);
    if (wait == WaitResult::stopped) return "server stopped";
    if (wait == WaitResult::timedOut) {
      return "nothing within " + std::to_string(limit.count()) + " ms; buffered `" +
             Visible(input) + "`";
    }
    char block[4096];
    const ssize_t count = ::recv(fd, block, sizeof block, 0);
    // A return of 0 means the peer closed, and a negative return is a read error; both end the
    // wait.
    if (count <= 0) return "the client closed the connection; buffered `" + Visible(input) + "`";
    input.append(block, static_cast<size_t>(count));
  }
  // On success the input still holds the terminator and anything after it, and the caller cuts off
  // what it uses.
  return {};
}

}  // namespace

// Holds at most one client socket; ACCEPT closes the current one before taking the next.
struct ScriptedServer::Connection {
  int fd = -1;
  std::string input;

  ~Connection() { Close(); }
  void Close() {
    // SHUT_WR sends the end of the stream to the client before the socket is closed.
    if (fd < 0) return;
    ::shutdown(fd, SHUT_WR);
    // Unread input would turn the close into a reset; read it away first.
    char scrap[4096];
    // MSG_DONTWAIT drains only bytes that have already arrived and never blocks.
    while (::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
    fd = -1;
  }
};

// The stop pipe exists before the thread starts, so every wait inside Run can watch it.
ScriptedServer::ScriptedServer(std::string script, std::chrono::milliseconds readLimit,
                               LoopbackFamily family)
    : script_(std::move(script)), readLimit_(readLimit) {
  if (::pipe(stopPipe_) != 0) throw std::runtime_error("pipe failed");
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == LoopbackFamily::ipv6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    length = sizeof address;
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof address;
  }
  listenFd_ = ::socket(storage.ss_family, SOCK_STREAM, 0);
  // The check looks at the whole script text, so "DEAF" anywhere, even inside an S: line or a
  // comment, shrinks the buffer.
  if (listenFd_ >= 0 && script_.find("DEAF") != std::string::npos) {
    // Accepted sockets inherit it: a deaf server then stops the client's writes soon.
    const int small = 4096;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  // The port field is left zeroed so the system picks a free port, and getsockname writes the
  // chosen one back into storage.
  if (listenFd_ < 0 || ::bind(listenFd_, address, length) != 0 || ::listen(listenFd_, 4) != 0 ||
      ::getsockname(listenFd_, address, &length) != 0) {
    throw std::runtime_error("cannot listen on the loopback interface");
  }
  // The port is read from the family-specific address in network byte order and converted to host
  // order.
  port_ = ntohs(family == LoopbackFamily::ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  // The thread starts last, so Port() is valid as soon as the constructor returns.
  thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
  // The thread is joinable only when Finish has not joined it. Writing one byte makes its current
  // wait return stopped, so the join cannot block until the read limit runs out.
  if (thread_.joinable()) {
    const char stop = 1;
    (void)!::write(stopPipe_[1], &stop, 1);
    thread_.join();
  }
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

// Blocks until the script runs to its end or fails; nothing is written to the stop pipe, so each
// pending wait may use its whole read limit.
std::string ScriptedServer::Finish() {
  if (thread_.joinable()) thread_.join();
  return failure_;
}

// Clears the previous socket and its buffered input first, so bytes from an earlier connection
// never reach checks on the new one.
bool ScriptedServer::AcceptConnection(Connection& connection) {
  connection.Close();
  connection.input.clear();
  // A stop or a timeout both count as no connection.
  if (WaitReadable(listenFd_, stopPipe_[0], Clock::now() + readLimit_) != WaitResult::ready) {
    return false;
  }
  connection.fd = ::accept(listenFd_, nullptr, nullptr);
  return connection.fd >= 0;
}

// Runs on the server thread: a script with no client is reported without running any step.
void ScriptedServer::Run() {
  Connection connection;
  if (!AcceptConnection(connection)) {
    failure_ = "no client connected";
    return;
  }
  std::string rest = script_;
  int number = 0;
  while (!rest.empty()) {
    const std::string step = TrimRight(CutToken(rest, "\n"));
    // The counter grows for blank and comment lines too, so the reported number is the line's
    // position in the script.
    ++number;
    const std::string trimmed = Trim(step);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // Leading blanks are removed before the step is matched, so scripts may be indented.
    const std::string problem = RunStep(connection, TrimLeft(step));
    if (!problem.empty()) {
      failure_ = "script line " + std::to_string(number) + " `" + trimmed + "`: " + problem;
      return;
    }
  }
  // CLOSE and RESET set fd to -1, so a script ending with either skips the final check that the
  // client closes.
  if (connection.fd >= 0) {
    const std::string problem = ExpectClose(connection, "after the end of the script");
    if (!problem.empty()) failure_ = problem;
  }
}

// Prefixes are tried in this order. Only one blank after the prefix is dropped, so "C:  x" expects
// a line that begins with a blank. Every $TAG in an S: line becomes the tag of the last C@ step,
// which is empty before any C@ step has matched.
std::string ScriptedServer::RunStep(Connection& connection, const std::string& step) {
  if (StartsWith(step, "S:")) {
    std::string text = step.substr(2);
    if (StartsWith(text, " ")) text.erase(0, 1);
    for (size_t at; (at = text.find("$TAG")) != std::string::npos;) text.replace(at, 4, tag_);
    SendAll(connection.fd, text + "\r\n");
    return {};
  }
  if (StartsWith(step, "C@")) {
    std::string text = step.substr(2);
    if (StartsWith(text, " ")) text.erase(0, 1);
    return ExpectTagged(connection, text);
  }
  if (StartsWith(step, "C:")) {
    std::string text = step.substr(2);
    if (StartsWith(text, " ")) text.erase(0, 1);
    return ExpectLine(connection, text);
  }
  if (StartsWith(step, "C^")) {
    std::string text = step.substr(2);
    if (StartsWith(text, " ")) text.erase(0, 1);
    return ExpectLine(connection, text, true);
  }
  if (StartsWith(step, "RAW:")) {
    SendAll(connection.fd, Unescape(TrimLeft(step.substr(4))));
    return {};
  }
  if (step == "DATA>") return TakeData(connection);
  if (StartsWith(step, "SILENT")) {
    // std::stoi skips the leading blank, so "SILENT 500" gives 500 ms.
    const auto quiet = std::chrono::milliseconds(std::stoi(step.substr(6)));
    // The wait happens only when nothing is buffered, and its result is ignored; client input, a
    // close or a stop ends it early.
    if (connection.input.empty()) WaitReadable(connection.fd, stopPipe_[0], Clock::now() + quiet);
    return {};
  }
  if (StartsWith(step, "DEAF")) {
    const auto deaf = std::chrono::milliseconds(std::stoi(step.substr(4)));
    // Only the stop pipe is polled, so client data stays unread until the deadline or a stop.
    WaitReadable(stopPipe_[0], stopPipe_[0], Clock::now() + deaf);
    return {};
  }
  if (step == "CLOSE") {
    connection.Close();
    return {};
  }
  if (step == "RESET") {
    // A zero linger time makes close send RST instead of FIN.
    const linger abort{1, 0};
    ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(connection.fd);
    // Later steps that need the socket then report that the connection is closed.
    connection.fd = -1;
    return {};
  }
  if (step == "EOF") return ExpectClose(connection, "instead of closing");
  if (step == "ACCEPT") return AcceptConnection(connection) ? "" : "no second client connected";
  return "unknown script step";
}

// Takes one CR LF line out of the buffer and records it in receivedLines_ even when it does not
// match. With prefixOnly, an empty expected text accepts any line.
std::string ScriptedServer::ExpectLine(Connection& connection, const std::string& expected,
                                       bool prefixOnly) {
  if (connection.fd < 0) return "the connection is closed";
  const std::string problem =
      ReadUntil(connection.fd, stopPipe_[0], connection.input, "\r\n", readLimit_);
  if (!problem.empty()) return problem;
  const size_t end = connection.input.find("\r\n");
  std::string line = connection.input.substr(0, end);
  connection.input.erase(0, end + 2);
  receivedLines_.push_back(line);
  if (line == expected || (prefixOnly && StartsWith(line, expected))) return {};
  return "got `" + Visible(line) + "`";
}

// The tag is the text before the first blank, and it must not be empty. For example, the line A1
// LIST "" "*" sets tag_ to A1 for later S: lines.
std::string ScriptedServer::ExpectTagged(Connection& connection, const std::string& expected) {
  // Any line; it is checked here.
  if (std::string problem = ExpectLine(connection, "", true); !problem.empty()) return problem;
  const std::string& line = receivedLines_.back();
  const size_t space = line.find(' ');
  if (space == std::string::npos || space == 0 || !StartsWith(line.substr(space + 1), expected)) {
    return "got `" + Visible(line) + "`";
  }
  tag_ = line.substr(0, space);
  return {};
}

std::string ScriptedServer::TakeData(Connection& connection) {
  if (connection.fd < 0) return "the connection is closed";
  // RFC 5321 section 4.1.1.4: the data ends with a line holding one dot.
  if (StartsWith(connection.input, ".\r\n")) {
    connection.input.erase(0, 3);
    dataBytes_.clear();
    return {};
  }
  const std::string problem =
      ReadUntil(connection.fd, stopPipe_[0], connection.input, "\r\n.\r\n", readLimit_);
  if (!problem.empty()) return "no end of data: " + problem;
  const size_t end = connection.input.find("\r\n.\r\n");
  // The CR LF of the last data line is kept and the dot line is dropped. For example, input
  // "Hi\r\n.\r\n" gives end 2, dataBytes_ "Hi\r\n", and removes 7 bytes.
  dataBytes_ = connection.input.substr(0, end + 2);
  connection.input.erase(0, end + 5);
  return {};
}

// Any byte already buffered or newly read fails the check, and the message shows those bytes. A
// read of 0 or an error counts as the client closing.
std::string ScriptedServer::ExpectClose(Connection& connection, const std::string& what) {
  const auto deadline = Clock::now() + readLimit_;
  for (;;) {
    if (!connection.input.empty()) {
      const std::string unexpected = Visible(connection.input);
      connection.Close();
      return "the client sent `" + unexpected + "` " + what;
    }
    const WaitResult wait = WaitReadable(connection.fd, stopPipe_[0], deadline);
    if (wait == WaitResult::stopped) return "server stopped";
    if (wait == WaitResult::timedOut) return "the client did not close the connection";
    char block[4096];
    const ssize_t count = ::recv(connection.fd, block, sizeof block, 0);
    if (count <= 0) {
      connection.Close();
      return {};
    }
    connection.input.append(block, static_cast<size_t>(count));
  }
}

// Binding to port 0 makes the system choose a port. Closing the socket right away leaves nothing
// listening on it.
uint16_t UnusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Binding to ::1 succeeds only where the IPv6 loopback address is configured.
bool IPv6LoopbackAvailable() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

}  // namespace quillet::testing
