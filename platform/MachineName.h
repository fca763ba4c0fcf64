#pragma once
// This machine's name as the system knows it, for a client that must name
// itself to a server.

#include <string>

namespace quillet {

// The host name when it holds a dot, else the canonical name the system's
// resolver gives for it (usually from /etc/hosts), else the bare host name;
// "" when the system has no name at all. Looked up once per process: the
// answer may take a name server's time, and a send should not pay it twice.
std::string MachineFullName();

}  // namespace quillet
