#pragma once
// Runs a program as a child process with some environment variables changed,
// feeds it standard input and collects its output and exit code, all within
// a time limit (the child is killed when it passes).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet::testing {

struct ChildResult {
  int exitCode = -1;  // -1 when killed or ended by a signal
  std::string out;
  std::string err;
};

struct ChildEnvironment {
  // name and value; a value of nullopt removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
};

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildEnvironment& environment = {}, const std::string& input = "",
                     std::chrono::milliseconds limit = std::chrono::seconds(60));

// The first line a started server writes on fd (its port, say), without the
// line end; what came by the limit when no line end did.
std::string ReadFirstLine(int fd, std::chrono::milliseconds limit);

// Asks the child to end (SIGTERM), kills it after a few seconds, and reaps it.
void StopChild(pid_t pid);

// A server started as a child that prints the port it listens on as its
// first line of standard output (its standard input is /dev/null).
struct StartedServer {
  pid_t pid = -1;
  uint16_t port = 0;
};

// Starts arguments[0] with the arguments and waits up to the limit for the
// port; raises std::runtime_error naming `what` when it cannot be started or
// says no port (the child is then stopped).
StartedServer StartPortServer(std::vector<std::string> arguments, const std::string& what,
                              std::chrono::milliseconds limit);

}  // namespace quillet::testing
