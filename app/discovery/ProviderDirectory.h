#pragma once
// The well-known providers' published SMTP settings, found by the domain of
// an address or by the name of a mail exchanger the provider runs. This is
// the one question discovery asks of the provider table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/discovery/ServerAnswer.h"

namespace quillet {

struct ProviderServer {
  std::string name;  // "Google", "Yandex", ...
  std::string smtpHost;
  int32_t port = 465;
  bool implicitTls = true;
  LoginForm loginForm = LoginForm::emailAddress;
  std::string sentCopy;  // "imaps://host:port", empty when the provider files it itself
};

// domain and host in lower-case ASCII.
std::optional<ProviderServer> ProviderForDomain(std::string_view domain);
std::optional<ProviderServer> ProviderForMxHost(std::string_view mxHost);

}  // namespace quillet
