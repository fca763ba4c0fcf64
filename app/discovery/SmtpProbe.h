#pragma once
// A look at a guessed SMTP server: connect, the TLS handshake on an
// implicit-TLS port, the greeting and EHLO, STARTTLS and its handshake when
// offered, QUIT. Nothing else is sent: never a login or a password.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "app/discovery/DiscoveryCancel.h"

namespace quillet {

enum class ProbeResult { encrypted, noEncryption, tlsFailed, unreachable };

// Where a connection to (host, port) really goes; the host name still
// serves the TLS checks. Empty: where it says.
using ProbeRoute = std::function<std::pair<std::string, int32_t>(const std::string& host, int32_t port)>;

struct ProbeReport {
  ProbeResult result = ProbeResult::unreachable;
  std::string detail;  // the failure's text
};

ProbeReport ProbeSmtp(const std::string& host, int32_t port, bool implicitTls, int32_t limitMs,
                      const ProbeRoute& route, DiscoveryCancel& cancel);

}  // namespace quillet
