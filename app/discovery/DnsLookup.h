#pragma once
// SRV and MX records through c-ares: asynchronous, so each lookup keeps its
// own time limit and ends at once when the search is cancelled, and the
// servers asked can be named (the system's resolv.conf otherwise).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/discovery/DiscoveryCancel.h"

namespace quillet {

struct SrvRecord {
  std::string target;  // without the final dot; "" or "." means no service
  uint16_t port = 0;
  uint16_t priority = 0;
  uint16_t weight = 0;
};

struct MxRecord {
  std::string host;  // lower case, without the final dot
  uint16_t preference = 0;
};

// Each call raises nothing: nullopt when the lookup failed or ran out of
// time (error says why), an empty list when the name has no such records.
class DnsLookup {
 public:
  // servers: "host:port,..." as c-ares reads it, or empty for the system's.
  explicit DnsLookup(std::string servers = {}) : servers_(std::move(servers)) {}

  // In RFC 2782 order: lower priority first, then higher weight first.
  std::optional<std::vector<SrvRecord>> Srv(const std::string& name, int32_t limitMs,
                                            DiscoveryCancel& cancel, std::string& error) const;
  // Lower preference first.
  std::optional<std::vector<MxRecord>> Mx(const std::string& name, int32_t limitMs,
                                          DiscoveryCancel& cancel, std::string& error) const;

 private:
  std::optional<std::vector<unsigned char>> Query(const std::string& name, int type, int32_t limitMs,
                                                  DiscoveryCancel& cancel, std::string& error) const;
  std::string servers_;
};

}  // namespace quillet
