/*
 * Finds this machine's name as a dotted name where possible. HostName reads the system host name;
 * CanonicalName asks the resolver for the canonical form of a bare name; LookUpMachineFullName
 * picks between the two; and MachineFullName keeps the answer for the rest of the process.
 */
#include "platform/MachineName.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <memory>

namespace quillet {

namespace {

std::string HostName() {
  // The buffer starts zeroed, and only size - 1 bytes are offered to gethostname, so the last byte
  // stays NUL even when the name is cut short.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

std::string CanonicalName(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
  // From here the address list is freed on every return, including the one that copies
  // ai_canonname.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  return found->ai_canonname != nullptr ? std::string(found->ai_canonname) : std::string();
}

std::string LookUpMachineFullName() {
  const std::string name = HostName();
  // A name that already holds a dot is used as it stands, with no lookup. An empty name is also
  // returned as it is.
  if (name.empty() || name.find('.') != std::string::npos) return name;
  const std::string canonical = CanonicalName(name);
  return canonical.find('.') != std::string::npos ? canonical : name;
}

}  // namespace

std::string MachineFullName() {
  // The function-local static is set up once, even when threads race to call this first. Each
  // caller gets its own copy.
  static const std::string name = LookUpMachineFullName();
  return name;
}

}  // namespace quillet
