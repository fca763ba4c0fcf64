/*
 * Starts the aiosmtpd test server as a python3 child process and reads back what it received. The
 * constructor turns AiosmtpdOptions into command-line flags, hands them to StartPortServer and
 * keeps the child's pid and port, and the destructor stops that child. Received letters are files
 * in folder_, numbered from 1, each with .meta, .eml, .headers, .default and .body parts.
 * ReadLetters parses them, and Letters calls it repeatedly until enough letters have appeared or
 * the limit passes.
 */
#include "support/AiosmtpdServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/ChildProcess.h"


namespace quillet::testing {

namespace {

// Upper bound on waiting for the server to print its port.
constexpr auto kStartLimit = std::chrono::seconds(20);

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

std::string FindHeader(const HeaderPairs& headers, std::string_view name) {
  for (const auto& [headerName, value] : headers) {
    if (SameTextAscii(headerName, name)) return value;
  }
  return "<none>";
}

// Each line is a name, a tab and a value: CutToken takes the name off the front, and value keeps
// what follows the first tab, so "Subject\tHi" gives ("Subject", "Hi").
HeaderPairs ReadHeaderPairs(const std::string& text) {
  HeaderPairs headers;
  for (const auto& line : SplitLines(text)) {
    std::string value = line;
    std::string name = CutToken(value, "\t");
    headers.emplace_back(std::move(name), std::move(value));
  }
  return headers;
}

}  // namespace

std::string ReceivedLetter::Header(std::string_view name) const { return FindHeader(headers, name); }

std::string ReceivedLetter::DefaultHeader(std::string_view name) const {
  return FindHeader(defaultHeaders, name);
}

// Optional flags are added only when set: a dataSizeLimit of 0, an empty afterStartTlsReply and an
// empty introspectionUrl leave theirs out. Each refused recipient, excluded mechanism and token
// repeats its flag.
AiosmtpdServer::AiosmtpdServer(AiosmtpdOptions options) {
  std::vector<std::string> arguments = {
      "/usr/bin/python3", std::string(QUILLET_SOURCE_DIR) + "/tests/support/aiosmtpd_server.py",
      "--folder",         folder_.Path(),
      "--login",          options.login,
      "--password",       options.password};
  for (const auto& address : options.refusedRecipients) {
    arguments.push_back("--refuse");
    arguments.push_back(address);
  }
  // Either TLS mode also passes the certificate and key files.
  if (options.tls != AiosmtpdTls::none) {
    arguments.insert(arguments.end(),
                     {"--tls", options.tls == AiosmtpdTls::startTls ? "starttls" : "implicit",
                      "--cert", options.certificateFile, "--key", options.keyFile});
  }
  if (options.smtpUtf8) arguments.push_back("--smtputf8");
  arguments.insert(arguments.end(), {"--host", options.host});
  for (const auto& mechanism : options.excludedMechanisms) {
    arguments.insert(arguments.end(), {"--exclude-mechanism", mechanism});
  }
  if (!options.afterStartTlsReply.empty()) {
    arguments.insert(arguments.end(), {"--inject", options.afterStartTlsReply});
  }
  if (options.pipelining) arguments.push_back("--pipelining");
  if (options.dataSizeLimit != 0) {
    arguments.insert(arguments.end(), {"--data-size-limit", std::to_string(options.dataSizeLimit)});
  }
  if (options.oauth) arguments.insert(arguments.end(), {"--oauth", "--oauth-scope", options.oauthScope});
  for (const auto& token : options.oauthTokens) {
    arguments.insert(arguments.end(), {"--oauth-token", token});
  }
  if (!options.introspectionUrl.empty()) {
    arguments.insert(arguments.end(), {"--introspect", options.introspectionUrl});
  }
  // StartPortServer stops the child and throws when no port from 1 to 65535 arrives within
  // kStartLimit.
  const StartedServer started = StartPortServer(std::move(arguments), "aiosmtpd", kStartLimit);
  pid_ = started.pid;
  port_ = started.port;
}

// The guard keeps StopChild from signalling the initial pid of -1.
AiosmtpdServer::~AiosmtpdServer() {
  if (pid_ > 0) StopChild(pid_);
}

// Reads once before waiting, so a count already met returns at once. It polls every 20 ms, and at
// the deadline it returns what it has, which may be fewer than count, so callers check the size.
std::vector<ReceivedLetter> AiosmtpdServer::Letters(size_t count,
                                                    std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<ReceivedLetter> letters = ReadLetters();
  while (letters.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    letters = ReadLetters();
  }
  return letters;
}

std::vector<ReceivedLetter> AiosmtpdServer::ReadLetters() const {
  std::vector<ReceivedLetter> letters;
  // The meta file is written last, so a letter with one is complete.
  for (int number = 1;; ++number) {
    const std::string base = std::to_string(number);
    const std::string meta = folder_.Read(base + ".meta");
    if (meta == "<missing>") break;
    ReceivedLetter letter;
    // Each meta line is a tag, a space and the rest. Unknown tags are ignored, rcpt and option
    // lines accumulate, and any other repeated tag keeps its last value.
    for (const auto& line : SplitLines(meta)) {
      std::string rest = line;
      const std::string tag = CutToken(rest, " ");
      if (tag == "from") letter.mailFrom = rest;
      if (tag == "rcpt") letter.recipients.push_back(rest);
      if (tag == "option") letter.mailOptions.push_back(rest);
      if (tag == "login") letter.login = rest;
      if (tag == "login-tls") letter.loginTls = rest;
      if (tag == "mechanism") letter.mechanism = rest;
    }
    letter.data = folder_.Read(base + ".eml");
    letter.headers = ReadHeaderPairs(folder_.Read(base + ".headers"));
    letter.defaultHeaders = ReadHeaderPairs(folder_.Read(base + ".default"));
    letter.body = folder_.Read(base + ".body");
    letters.push_back(std::move(letter));
  }
  return letters;
}

}  // namespace quillet::testing
