/*
 * Checks one SMTP server without sending anything beyond the handshake: a TLS transport whose
 * connects follow the route is handed to an SMTP client, every step gets the same limit, and the
 * session is opened and then closed. The outcome is sorted into encrypted, no encryption, TLS
 * failure or unreachable. While the probe runs, the search's cancel is hooked to abort the client.
 */
#include "app/discovery/SmtpProbe.h"

#include "net/IOHandlerTLS.h"
#include "platform/Errors.h"
#include "smtp/SMTP.h"

namespace quillet {
namespace {

// The TLS transport whose connect goes where the route says.
class RoutedTransport : public TQlIOHandlerTLS {
 public:
  explicit RoutedTransport(const ProbeRoute& route) : route_(route) {}
  void ConnectEndpoint(const std::string& host, int32_t port, const std::string& boundIp,
                       int32_t boundPort, int32_t portLow, int32_t portHigh,
                       int32_t timeLimit) override {
    // An empty route connects to the host and port as given.
    const auto [toHost, toPort] = route_ ? route_(host, port) : std::pair(host, port);
    TQlIOHandlerTLS::ConnectEndpoint(toHost, toPort, boundIp, boundPort, portLow, portHigh, timeLimit);
  }

 private:
  // Held by reference, so the route must outlive the transport.
  const ProbeRoute& route_;
};

}  // namespace

ProbeReport ProbeSmtp(const std::string& host, int32_t port, bool implicitTls, int32_t limitMs,
                      const ProbeRoute& route, DiscoveryCancel& cancel) {
  ProbeReport report;
  // A zero or negative limit, or an earlier cancel, gives unreachable with no detail and makes no
  // connection.
  if (limitMs <= 0 || cancel.Cancelled()) return report;
  RoutedTransport transport(route);
  TQlSMTP client;
  client.SetIOHandler(&transport);
  client.SetHost(host);
  client.SetPort(port);
  client.SetImplicitTLS(implicitTls);
  client.SetReadTimeout(limitMs);
  TQlStepTimeouts steps;
  steps.greeting = steps.mailFrom = steps.rcptTo = steps.data = steps.dataBlock = limitMs;
  client.SetStepTimeouts(steps);
  // The address literal of our end does for a look; no lookup of our own name.
  client.SetMachineNameSource([] { return std::string(); });
  // Cancel from another thread aborts the session under way; the hook is declared after the
  // client, so it is released first.
  DiscoveryCancel::Hook hook(cancel, [&client] { client.Abort(); });
  try {
    client.OpenSession(limitMs);
    report.result = client.Encrypted() ? ProbeResult::encrypted : ProbeResult::noEncryption;
  } catch (const EQlTLSError& error) {
    report.result = ProbeResult::tlsFailed;
    report.detail = error.Message();
  } catch (const Exception& error) {
    // Any other failure leaves the result unreachable and keeps only the text.
    report.detail = error.Message();
  } catch (const std::exception& error) {
    report.detail = error.what();
  }
  // A failing QUIT cannot change the report already made.
  try {
    client.CloseSession();
  } catch (...) {
  }
  // Detached so that the client no longer points at the local transport.
  client.SetIOHandler(nullptr);
  return report;
}

}  // namespace quillet
