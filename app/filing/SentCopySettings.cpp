#include "app/filing/SentCopySettings.h"

#include "app/stored/FormMemory.h"
#include "app/stored/IniFile.h"
#include "platform/TextUtils.h"

namespace quillet {

namespace {

struct KnownProvider {
  const char* smtpHost;
  const char* imapHost;  // nullptr: the provider files a copy itself
};

// Gmail puts every letter sent through its SMTP server into "Sent Mail" on
// its own; a second copy would show twice.
constexpr KnownProvider kKnownProviders[] = {
    {"smtp.gmail.com", nullptr},
    {"smtp.googlemail.com", nullptr},
    {"smtp.office365.com", "outlook.office365.com"},
    {"smtp-mail.outlook.com", "outlook.office365.com"},
    {"smtp.yandex.ru", "imap.yandex.ru"},
    {"smtp.yandex.com", "imap.yandex.ru"},
    {"smtp.mail.ru", "imap.mail.ru"},
    {"smtp.inbox.ru", "imap.mail.ru"},
    {"smtp.list.ru", "imap.mail.ru"},
    {"smtp.bk.ru", "imap.mail.ru"},
};

std::string PlainHost(const std::string& server) {
  std::string host = LowerCaseAscii(Trim(server));
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

}  // namespace

std::optional<std::vector<ImapEndpoint>> KnownImapServers(const std::string& smtpHost) {
  const std::string host = PlainHost(smtpHost);
  for (const auto& provider : kKnownProviders) {
    if (host != provider.smtpHost) continue;
    if (provider.imapHost == nullptr) return std::vector<ImapEndpoint>{};
    return std::vector<ImapEndpoint>{{provider.imapHost}};
  }
  return std::nullopt;
}

std::vector<ImapEndpoint> GuessedImapServers(const std::string& smtpHost) {
  std::string host = PlainHost(smtpHost);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return {};
  std::vector<ImapEndpoint> guesses;
  if (host.rfind("smtp.", 0) == 0 && host.size() > 5) guesses.push_back({"imap." + host.substr(5)});
  guesses.push_back({host});
  return guesses;
}

SentCopySettings::SentCopySettings(std::string settingsPath)
    : settingsPath_(std::move(settingsPath)) {}

std::vector<ImapEndpoint> SentCopySettings::ImapServersFor(const std::string& smtpServer) const {
  const std::string key = FormMemory::PlainPasswordKey(smtpServer);
  if (key.empty()) return {};
  const std::string value = Trim(TIniFile(settingsPath_).ReadString(kCopySection, key, ""));
  if (value == "0") return {};
  if (const auto configured = ParseImapUrl(value)) return {*configured};
  const auto known = KnownImapServers(smtpServer);
  if (value == "1") return known ? *known : GuessedImapServers(smtpServer);
  return known ? *known : std::vector<ImapEndpoint>{};
}

std::string SentCopySettings::RecordPath() const {
  const std::string enabled =
      Trim(TIniFile(settingsPath_).ReadString(kRecordSection, kRecordKey, "1"));
  if (enabled == "0") return {};
  const size_t slash = settingsPath_.rfind('/');
  return (slash == std::string::npos ? std::string() : settingsPath_.substr(0, slash + 1)) +
         kRecordFileName;
}

}  // namespace quillet
