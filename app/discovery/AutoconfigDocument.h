#pragma once
// The autoconfig document desktop mail programs read (clientConfig version
// 1.1): its outgoing SMTP servers and incoming IMAP servers, in the
// document's order, read with expat.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct AutoconfigServer {
  std::string hostname;
  int32_t port = 0;      // 0 when missing or not a port
  std::string socketType;  // "SSL", "STARTTLS", "plain", as written
  std::string username;    // placeholders still in it
};

struct AutoconfigDocument {
  std::vector<AutoconfigServer> smtp;  // outgoingServer type="smtp"
  std::vector<AutoconfigServer> imap;  // incomingServer type="imap"
};

// nullopt, with error naming the fault, for text that is no well-formed
// clientConfig document (a DTD or an entity declaration included).
std::optional<AutoconfigDocument> ReadAutoconfig(std::string_view xml, std::string& error);

// The placeholders %EMAILADDRESS%, %EMAILLOCALPART% and %EMAILDOMAIN%
// replaced by the address's parts.
std::string FillPlaceholders(std::string_view text, std::string_view address);

// Whether the socket type is SSL/TLS from the first byte, or STARTTLS; any
// other is no encryption.
bool IsImplicitTls(std::string_view socketType);
bool IsStartTls(std::string_view socketType);

}  // namespace quillet
