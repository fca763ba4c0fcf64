/*
 * Keeps one refresh token per account and server: in the keyring when it accepts the write,
 * otherwise in the settings file, which Read consults before the keyring.
 */
#include "app/window/OAuthTokenStore.h"

#include "app/stored/IniFile.h"
#include "app/oauth/OAuthProvider.h"
#include "app/oauth/TokenSource.h"
#include "app/stored/StoredText.h"
#include "app/window/PasswordKeyring.h"

namespace quillet {
namespace {

constexpr const char* kTokenKey = "RefreshToken";
constexpr const char* kAccountKey = "Account";

// The entry's name holds both account and section, so two accounts at one server never share an
// entry.
TPasswordKeyring KeyringEntry(const std::string& section, const std::string& account) {
  return TPasswordKeyring(QStringLiteral("Quillet"),
                          QString::fromStdString("OAuth refresh token " + account + " " + section));
}

}  // namespace

TOAuthTokenStore::TOAuthTokenStore(std::string settingsPath, std::string server,
                                   std::string account)
    : settingsPath_(std::move(settingsPath)),
      server_(server),
      section_(OAuthSectionName(server)),
      account_(std::move(account)) {}

std::string TOAuthTokenStore::Read() const {
  const TIniFile settings(settingsPath_, StoredTextForm());
  // A token in the file is there because the keyring was not.
  const std::string inFile = settings.ReadString(section_, kTokenKey, "");
  // A file token of another account gives "" without asking the keyring: with alice's token in the
  // file, bob's Read returns "" even if bob has a keyring entry.
  if (!inFile.empty())
    return settings.ReadString(section_, kAccountKey, "") == account_ ? inFile : "";
  const TPasswordKeyring::Found found = KeyringEntry(section_, account_).Read();
  return found.outcome == TPasswordKeyring::Outcome::done ? found.password.toStdString() : "";
}

void TOAuthTokenStore::Write(const std::string& refreshToken) const {
  const bool inKeyring =
      KeyringEntry(section_, account_).Write(QString::fromStdString(refreshToken)) ==
      TPasswordKeyring::Outcome::done;
  // A keyring write empties the file's copy, since Read would otherwise prefer that older token.
  WriteRefreshTokenInSettings(settingsPath_, server_, account_, inKeyring ? "" : refreshToken);
}

void TOAuthTokenStore::Forget() const {
  WriteRefreshTokenInSettings(settingsPath_, server_, account_, "");
  const TPasswordKeyring entry = KeyringEntry(section_, account_);
  // Emptied only when an entry is found; an emptied entry makes Read return "".
  if (entry.Read().outcome == TPasswordKeyring::Outcome::done) entry.Write({});
}

}  // namespace quillet
