#pragma once
// What the search for an address's SMTP server found, and where it found it.

#include <cstdint>
#include <string>

#include "platform/TextUtils.h"

namespace quillet {

enum class AnswerSource { providerTable, dnsSrv, autoconfig, mx, guess };

enum class LoginForm { emailAddress, localPart };

struct ServerAnswer {
  std::string host;
  int32_t port = 0;
  bool implicitTls = false;  // TLS from the first byte; otherwise STARTTLS
  std::string login;         // the login as the server wants it for this address
  // Where the Sent copy goes, as [SENTCOPY] writes it ("imaps://host:port"),
  // or empty when the answer does not say.
  std::string sentCopy;
  std::string provider;      // the provider's name, when the table knew it
  AnswerSource source = AnswerSource::guess;
  std::string sourceUrl;     // the autoconfig document's address
};

// "from the provider table", "from DNS (RFC 6186)", "from autoconfig at
// <url>", "from MX" or "guessed".
std::string SourceText(const ServerAnswer& answer);
// "implicit TLS" or "STARTTLS".
std::string SecurityText(const ServerAnswer& answer);

// What a search ends with: an answer, or none and why, line by line; notes
// also name servers passed over for offering no encryption.
struct DiscoveryOutcome {
  bool found = false;
  ServerAnswer answer;
  StringList notes;
  bool cancelled = false;
};

}  // namespace quillet
