#pragma once
// Where a server's refresh token is kept between runs: the desktop's keyring,
// through the same QtKeychain path as the password; where there is none, the
// owner-only Quillet.ini, in the server's [OAUTH:...] section (keys
// RefreshToken and Account) - exactly where the password would go. Never in
// the draft or a log.

#include <string>

namespace quillet {

class TOAuthTokenStore {
 public:
  TOAuthTokenStore(std::string settingsPath, std::string server, std::string account);

  // The stored refresh token of this account at this server, or "".
  std::string Read() const;
  void Write(const std::string& refreshToken) const;
  void Forget() const;

 private:
  std::string settingsPath_;
  std::string server_;
  std::string section_;
  std::string account_;
};

}  // namespace quillet
