#pragma once
// What Quillet knows about the large mail providers, in one table: the SMTP
// servers they publish, the login they take, where the copy of a sent letter
// goes, the OAuth 2.0 sign-in where one is built in, and the address domains
// and mail exchangers that tell a provider from an address.
//
// A server name as the user typed it is looked up by one rule
// (ProviderServerKey): blanks around it, the case of its letters, IPv6-style
// brackets and one trailing dot make no difference. The settings file keeps
// its own keys ([OAUTH:...], [SENTCOPY]); this table never names a section.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillet {

enum class SmtpSecurity {
  implicitTls,  // TLS from the first byte (port 465)
  startTls,     // plain connection, then STARTTLS (port 587)
};

// How the provider wants the login of an account written.
enum class ProviderLogin {
  wholeAddress,  // "user@example.com"
  localPart,     // "user"
};

struct ProviderSmtpServer {
  std::string_view host;
  uint16_t port = 0;
  SmtpSecurity security = SmtpSecurity::startTls;
};

// A built-in OAuth 2.0 provider; the client registration (ID, secret) is the
// build's or the settings file's, never the table's.
struct ProviderOAuth {
  std::string_view name;  // "Google", "Microsoft"
  std::string_view authorizationEndpoint;
  std::string_view tokenEndpoint;
  std::string_view scope;
};

struct MailProvider {
  std::string_view id;    // short and stable, lower case: "gmail", "yandex"
  std::string_view name;  // as users know it: "Gmail", "Yandex Mail"
  // The published SMTP servers, the recommended one first; every host named
  // here (and in serverAliases) identifies the provider when typed.
  std::span<const ProviderSmtpServer> smtpServers;
  // More host names of the same servers, taken when typed but not offered.
  std::span<const std::string_view> serverAliases;
  ProviderLogin login = ProviderLogin::wholeAddress;
  // The IMAP server that takes the copy in the Sent folder, over TLS.
  std::string_view imapHost;
  uint16_t imapPort = 993;
  // The provider puts every letter sent through its SMTP server into the
  // Sent folder on its own; a second copy would show twice.
  bool filesSentCopyItself = false;
  const ProviderOAuth* oauth = nullptr;  // nullptr: no built-in sign-in
  // Domains of the provider's own addresses, lower case.
  std::span<const std::string_view> addressDomains;
  // Suffixes of its mail exchangers' host names (whole labels), lower case:
  // a domain of its own whose MX is "alt1.aspmx.l.google.com" is Google's.
  std::span<const std::string_view> mxSuffixes;
};

// Every provider of the table, in a fixed order.
std::span<const MailProvider> MailProviders();

// The typed server name as the table knows it: trimmed, lower case (ASCII),
// without the brackets of "[host]" and without one trailing dot.
std::string ProviderServerKey(std::string_view typedServer);

// The provider whose SMTP server this is, by the rule above; nullptr when
// none is.
const MailProvider* ProviderForServer(std::string_view typedServer);

// The provider whose own addresses are at this domain ("gmail.com"), or at
// the domain of this address ("user@Gmail.com"); case and one trailing dot
// make no difference. nullptr for other domains, including a provider's
// customers' own domains (see ProviderForMxHost).
const MailProvider* ProviderForAddressDomain(std::string_view domainOrAddress);

// The provider that runs this mail exchanger ("aspmx.l.google.com."): the
// host is one of its MX suffixes or ends in "." and one. The longest suffix
// wins; nullptr when none matches.
const MailProvider* ProviderForMxHost(std::string_view mxHost);

}  // namespace quillet
