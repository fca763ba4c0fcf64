#pragma once
// Finds the SMTP server of an address, trying in turn and stopping at the
// first answer: the provider table by the address's domain; the SRV records
// of RFC 6186 (_submissions._tcp, implicit TLS, then _submission._tcp,
// STARTTLS); the autoconfig documents at autoconfig.<domain> and at the
// domain's .well-known folder, over HTTPS only; the domain's MX, when a
// provider of the table runs it; and a guess, smtp.<domain> then
// mail.<domain>, each on 465 then 587, by a look at the server alone.
//
// Nothing here sends a login or a password. A server that offers no
// encryption is never the answer; the outcome's notes say it was passed
// over. Every lookup has its own limit and the whole search its own
// (15 seconds); Cancel on the search's DiscoveryCancel ends it at once.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/discovery/DiscoveryCancel.h"
#include "app/discovery/HttpsFetch.h"
#include "app/discovery/ServerAnswer.h"
#include "app/discovery/SmtpProbe.h"

namespace quillet {

struct DiscoveryOptions {
  // c-ares' server list ("127.0.0.1:5353"); empty asks the system's servers.
  std::string dnsServers;
  // Where HTTPS requests and the guess's connections really go (the names
  // are still checked against the servers' certificates).
  HttpsRoute httpsRoute;
  ProbeRoute probeRoute;
  int32_t totalMs = 15000;
  int32_t lookupMs = 4000;  // each DNS lookup and each document
  int32_t probeMs = 3000;   // each guessed server
};

// The address alone of a sender or login box ("Иван <me@example.com>" gives
// "me@example.com"); empty when the text holds no address.
std::string AddressOf(std::string_view text);

DiscoveryOutcome FindServer(std::string_view address, const DiscoveryOptions& options,
                            DiscoveryCancel& cancel);

// Options from the environment: QUILLET_DISCOVERY_DNS names the DNS servers,
// QUILLET_DISCOVERY_CONNECT_TO (comma-separated HOST:PORT:TO-HOST:TO-PORT,
// either HOST or PORT may be empty for any) reroutes HTTPS and the guess.
DiscoveryOptions DiscoveryOptionsFromEnvironment();

// Turns connect-to entries into a route for the guess.
ProbeRoute RouteOf(const StringList& connectTo);

}  // namespace quillet
