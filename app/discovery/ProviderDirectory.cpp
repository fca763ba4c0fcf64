/*
 * Maps a provider-table entry, found by address domain or by MX host, to the SMTP settings
 * discovery uses, taking only the provider's first listed SMTP server; a missing provider or one
 * without SMTP servers gives nullopt.
 */
#include "app/discovery/ProviderDirectory.h"

#include "app/providers/MailProviders.h"

namespace quillet {
namespace {

std::optional<ProviderServer> ServerOf(const MailProvider* provider) {
  if (provider == nullptr || provider->smtpServers.empty()) return std::nullopt;
  const ProviderSmtpServer& smtp = provider->smtpServers.front();
  ProviderServer server;
  server.name = std::string(provider->name);
  server.smtpHost = std::string(smtp.host);
  server.port = smtp.port;
  server.implicitTls = smtp.security == SmtpSecurity::implicitTls;
  server.loginForm = provider->login == ProviderLogin::localPart ? LoginForm::localPart
                                                                 : LoginForm::emailAddress;
  if (!provider->filesSentCopyItself && !provider->imapHost.empty()) {
    server.sentCopy =
        "imaps://" + std::string(provider->imapHost) + ":" + std::to_string(provider->imapPort);
  }
  return server;
}

}  // namespace

std::optional<ProviderServer> ProviderServerForDomain(std::string_view domain) {
  return ServerOf(ProviderForAddressDomain(domain));
}

std::optional<ProviderServer> ProviderServerForMxHost(std::string_view mxHost) {
  return ServerOf(ProviderForMxHost(mxHost));
}

}  // namespace quillet
