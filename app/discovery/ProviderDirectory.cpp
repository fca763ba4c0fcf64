#include "app/discovery/ProviderDirectory.h"

#include <array>

namespace quillet {
namespace {

// A few providers, enough to find the server before the shared provider
// table takes this place.
struct Row {
  ProviderServer server;
  std::array<std::string_view, 6> domains;
  std::array<std::string_view, 3> mxSuffixes;  // compared as ".suffix" or the whole name
};

const std::array<Row, 5> kRows = {{
    {{"Google", "smtp.gmail.com", 465, true, LoginForm::emailAddress, ""},
     {"gmail.com", "googlemail.com"},
     {"google.com", "googlemail.com"}},
    {{"Microsoft", "smtp-mail.outlook.com", 587, false, LoginForm::emailAddress,
      "imaps://outlook.office365.com:993"},
     {"outlook.com", "hotmail.com", "live.com", "msn.com"},
     {"olc.protection.outlook.com"}},
    {{"Microsoft 365", "smtp.office365.com", 587, false, LoginForm::emailAddress,
      "imaps://outlook.office365.com:993"},
     {},
     {"mail.protection.outlook.com"}},
    {{"Yandex", "smtp.yandex.ru", 465, true, LoginForm::emailAddress, "imaps://imap.yandex.ru:993"},
     {"yandex.ru", "yandex.com", "ya.ru", "yandex.by", "yandex.kz", "yandex.ua"},
     {"yandex.ru", "yandex.net"}},
    {{"Mail.ru", "smtp.mail.ru", 465, true, LoginForm::emailAddress, "imaps://imap.mail.ru:993"},
     {"mail.ru", "inbox.ru", "list.ru", "bk.ru", "internet.ru"},
     {"mail.ru"}},
}};

bool EndsWithLabel(std::string_view host, std::string_view suffix) {
  if (suffix.empty() || host.size() < suffix.size()) return false;
  if (host.size() == suffix.size()) return host == suffix;
  return host.substr(host.size() - suffix.size()) == suffix &&
         host[host.size() - suffix.size() - 1] == '.';
}

}  // namespace

std::optional<ProviderServer> ProviderForDomain(std::string_view domain) {
  for (const Row& row : kRows) {
    for (const std::string_view known : row.domains) {
      if (!known.empty() && known == domain) return row.server;
    }
  }
  return std::nullopt;
}

std::optional<ProviderServer> ProviderForMxHost(std::string_view mxHost) {
  if (!mxHost.empty() && mxHost.back() == '.') mxHost.remove_suffix(1);
  for (const Row& row : kRows) {
    for (const std::string_view suffix : row.mxSuffixes) {
      if (EndsWithLabel(mxHost, suffix)) return row.server;
    }
  }
  return std::nullopt;
}

}  // namespace quillet
