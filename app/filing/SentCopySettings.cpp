/*
 * Reads from the settings INI file which IMAP servers get the Sent copy and where the local record
 * is kept. The value stored for each SMTP server decides: "0" means no copy, and an IMAP URL is
 * used as it stands. "1" takes the provider table, or guesses when the provider is unknown; any
 * other value takes the provider table alone. The record is on unless its key says "0".
 */
#include "app/filing/SentCopySettings.h"

#include "app/providers/MailProviders.h"
#include "app/stored/FormMemory.h"
#include "app/stored/IniFile.h"
#include "platform/TextUtils.h"

namespace quillet {

std::optional<std::vector<ImapEndpoint>> KnownImapServers(const std::string& smtpHost) {
  const MailProvider* provider = ProviderForServer(smtpHost);
  if (provider == nullptr) return std::nullopt;
  // An empty list (no copy) differs from nullopt (provider unknown).
  if (provider->filesSentCopyItself) return std::vector<ImapEndpoint>{};
  return std::vector<ImapEndpoint>{
      {std::string(provider->imapHost), provider->imapPort, true}};
}

std::vector<ImapEndpoint> GuessedImapServers(const std::string& smtpHost) {
  const std::string host = ProviderServerKey(smtpHost);
  if (host.empty()) return {};
  std::vector<ImapEndpoint> guesses;
  // "smtp.example.com" gives "imap.example.com", then "smtp.example.com" itself.
  if (host.rfind("smtp.", 0) == 0 && host.size() > 5) guesses.push_back({"imap." + host.substr(5)});
  guesses.push_back({host});
  return guesses;
}

SentCopySettings::SentCopySettings(std::string settingsPath)
    : settingsPath_(std::move(settingsPath)) {}

std::vector<ImapEndpoint> SentCopySettings::ImapServersFor(const std::string& smtpServer) const {
  const std::string key = FormMemory::PlainPasswordKey(smtpServer);
  // A server with no key gets no copy.
  if (key.empty()) return {};
  const std::string value = Trim(TIniFile(settingsPath_).ReadString(kCopySection, key, ""));
  if (value == "0") return {};
  if (const auto configured = ParseImapUrl(value)) return {*configured};
  const auto known = KnownImapServers(smtpServer);
  if (value == "1") return known ? *known : GuessedImapServers(smtpServer);
  // An empty or unrecognised value copies only for known providers.
  return known ? *known : std::vector<ImapEndpoint>{};
}

std::string SentCopySettings::RecordPath() const {
  const std::string enabled =
      Trim(TIniFile(settingsPath_).ReadString(kRecordSection, kRecordKey, "1"));
  if (enabled == "0") return {};
  // The record sits beside the settings file; a path with no slash gives the bare file name.
  const size_t slash = settingsPath_.rfind('/');
  return (slash == std::string::npos ? std::string() : settingsPath_.substr(0, slash + 1)) +
         kRecordFileName;
}

}  // namespace quillet
