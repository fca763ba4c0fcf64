#pragma once
// A real DNS server for tests: Debian's dnsmasq, unprivileged, on 127.0.0.1
// at a free port, answering only from its command line (--srv-host,
// --mx-host, --address), never forwarding. Resolvers reach it through
// Servers(). The destructor stops it; every wait is bounded.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/TextUtils.h"

namespace quillet::testing {

class DnsmasqServer {
 public:
  // records: dnsmasq options such as
  // "--srv-host=_submission._tcp.example.test,mail.example.test,587,0,10".
  explicit DnsmasqServer(const StringList& records);
  ~DnsmasqServer();
  DnsmasqServer(const DnsmasqServer&) = delete;
  DnsmasqServer& operator=(const DnsmasqServer&) = delete;

  uint16_t Port() const { return port_; }
  // "127.0.0.1:<port>", as c-ares takes a server list.
  std::string Servers() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  // False when dnsmasq ended at once (its port was taken).
  bool StartOn(uint16_t port, const StringList& records);

  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace quillet::testing
