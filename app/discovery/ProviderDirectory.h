#pragma once
// What discovery asks of the provider table: a provider's published SMTP
// settings, found by the domain of an address or by the name of a mail
// exchanger the provider runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/discovery/ServerAnswer.h"

namespace quillet {

struct ProviderServer {
  std::string name;  // "Gmail", "Yandex Mail", ...
  std::string smtpHost;
  int32_t port = 465;
  bool implicitTls = true;
  LoginForm loginForm = LoginForm::emailAddress;
  std::string sentCopy;  // "imaps://host:port", empty when the provider files it itself
};

// domain and host in lower-case ASCII.
std::optional<ProviderServer> ProviderServerForDomain(std::string_view domain);
std::optional<ProviderServer> ProviderServerForMxHost(std::string_view mxHost);

}  // namespace quillet
