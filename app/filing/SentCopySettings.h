#pragma once
// Where sent letters are filed, as the settings file says.
//
// Section [SENTCOPY] holds one key per SMTP server (its name as typed, lower
// case, as in [PLAINPASSWORD]): "0" makes no IMAP copy for it, "1" makes one
// on the server known for it (else on the guessed ones), and
// "imaps://host[:port]" or "imap://host[:port]" names the IMAP server. Without
// the key a copy is made where the provider's IMAP server is known.
//
// Section [SENTRECORD], key "Enabled": "0" keeps no local record; otherwise
// every delivered letter goes to sent.mbox beside the settings file.

#include <optional>
#include <string>
#include <vector>

#include "app/filing/SentFolderCopy.h"

namespace quillet {

// The IMAP server of a well-known provider's SMTP server (the provider
// table's); an empty list for a provider that files the copy itself (Gmail);
// nullopt when not known.
std::optional<std::vector<ImapEndpoint>> KnownImapServers(const std::string& smtpHost);

// The guesses for another server, all over TLS on 993: the name with "smtp."
// turned into "imap.", then the name itself.
std::vector<ImapEndpoint> GuessedImapServers(const std::string& smtpHost);

class SentCopySettings {
 public:
  explicit SentCopySettings(std::string settingsPath);

  static constexpr const char* kCopySection = "SENTCOPY";
  static constexpr const char* kRecordSection = "SENTRECORD";
  static constexpr const char* kRecordKey = "Enabled";
  static constexpr const char* kRecordFileName = "sent.mbox";

  // The servers to try for a letter sent through smtpServer; empty for no copy.
  std::vector<ImapEndpoint> ImapServersFor(const std::string& smtpServer) const;
  // The record's path, or empty when the record is turned off.
  std::string RecordPath() const;

 private:
  std::string settingsPath_;
};

}  // namespace quillet
