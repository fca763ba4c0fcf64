#pragma once
// Where the OAuth 2.0 access token of a send comes from, behind one small
// interface both front ends hand to the send road: Token gives the one to log
// in with, Renewed another once the server has refused it. The sources: the
// server's token command, and a stored sign-in - its refresh token, and the
// access token it last gave, kept while it lives. The browser sign-in that
// stores one is the window's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/oauth/OAuthProvider.h"
#include "app/oauth/TokenCommand.h"

namespace quillet {

class TokenSource {
 public:
  virtual ~TokenSource() = default;
  // The token to log in with; raises what getting it raised.
  virtual std::string Token() = 0;
  // A token other than the last one given, after the server refused that
  // one; "" when no other can be had. Raises what getting it raised.
  virtual std::string Renewed() = 0;
};

// The token command, run again for a renewal: a helper that keeps a token
// until it expires prints the refused one again, and that is no new token.
class CommandTokenSource : public TokenSource {
 public:
  // stop, when given, ends a command under way from another thread.
  explicit CommandTokenSource(std::string command, int32_t timeoutMs = kTokenCommandTimeoutMs,
                              std::shared_ptr<TokenCommandStop> stop = nullptr);
  std::string Token() override;
  std::string Renewed() override;

 private:
  std::string command_;
  int32_t timeoutMs_;
  std::shared_ptr<TokenCommandStop> stop_;
  std::string last_;
};

// A token endpoint's answer to a posted form.
struct HttpAnswer {
  int status = 0;
  std::string body;
};
// Posts the form (application/x-www-form-urlencoded) to the endpoint, follows
// no redirect, and returns the answer; raises EQlOAuthSignInFailed when no
// HTTP answer came.
using TokenEndpointPost =
    std::function<HttpAnswer(const std::string& endpoint, const std::string& form)>;

// Access tokens a refresh or a sign-in gave, each for one account at one
// server, kept until shortly before they expire. Safe to use from several
// threads.
class AccessTokenCache {
 public:
  // What a provider that names no lifetime is trusted for.
  static constexpr std::chrono::seconds kAssumedLifetime{600};
  // A token this close to its end is not worth a connection.
  static constexpr std::chrono::seconds kExpiryMargin{60};

  // key: the server's settings section and the account (CacheKey).
  static std::string CacheKey(std::string_view server, std::string_view account);
  std::string Fitting(const std::string& key) const;
  void Keep(const std::string& key, const TokenAnswer& answer);
  void Drop();

 private:
  struct Entry {
    std::string key;
    std::string accessToken;
    std::chrono::steady_clock::time_point expires;
  };
  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
};

// A stored sign-in: the cached access token while it fits, else one the
// token endpoint gives for the refresh token; a renewal always asks the
// endpoint. A refresh token the provider refuses (invalid_grant) is
// forgotten and EQlOAuthSignInAgain raised.
class RefreshTokenSource : public TokenSource {
 public:
  // storeRefreshToken keeps the provider's new refresh token, or forgets the
  // stored one when given "".
  RefreshTokenSource(OAuthProvider provider, std::string refreshToken, TokenEndpointPost post,
                     std::shared_ptr<AccessTokenCache> cache, std::string cacheKey,
                     std::function<void(const std::string&)> storeRefreshToken);
  std::string Token() override;
  std::string Renewed() override;
  // A refresh answer that names its account (an ID token) must name this one;
  // otherwise the stored refresh token is forgotten and EQlOAuthWrongAccount
  // raised. A refresh token kept before sign-ins were checked may be another's.
  void RequireAccount(std::string login) { account_ = std::move(login); }

 private:
  std::string Refresh();

  OAuthProvider provider_;
  std::string refreshToken_;
  TokenEndpointPost post_;
  std::shared_ptr<AccessTokenCache> cache_;
  std::string cacheKey_;
  std::function<void(const std::string&)> storeRefreshToken_;
  std::string account_;
  std::string last_;
};

// The road's renewal for a send that logs in with source's token.
std::function<std::string()> RenewalFrom(std::shared_ptr<TokenSource> source);

// The refresh token a sign-in left in the settings file (where the desktop
// had no keyring) for this account at this server, or "".
std::string RefreshTokenInSettings(const std::string& settingsPath, std::string_view server,
                                   std::string_view account);
// Puts the account's refresh token into the server's settings section; ""
// removes it.
void WriteRefreshTokenInSettings(const std::string& settingsPath, std::string_view server,
                                 std::string_view account, const std::string& refreshToken);

}  // namespace quillet
