/*
 * Implements the two token sources and the access token cache they can share. Each source
 * remembers in last_ the token it last handed out, so Renewed can answer "" when another attempt
 * yields the very token the server refused. RefreshTokenSource reads the cache first, posts to the
 * endpoint only on a miss, then keeps the new token with its lifetime. Refresh tokens reach
 * storage only through storeRefreshToken_, which is given "" to forget one.
 */
#include "app/oauth/TokenSource.h"

#include "app/oauth/OAuthErrors.h"
#include "app/oauth/SignedInAccount.h"
#include "app/stored/IniFile.h"
#include "app/stored/StoredText.h"

namespace quillet {
namespace {

constexpr const char* kRefreshTokenKey = "RefreshToken";
constexpr const char* kAccountKey = "Account";

}  // namespace

CommandTokenSource::CommandTokenSource(std::string command, int32_t timeoutMs,
                                       std::shared_ptr<TokenCommandStop> stop)
    : command_(std::move(command)), timeoutMs_(timeoutMs), stop_(std::move(stop)) {}

std::string CommandTokenSource::Token() {
  last_ = RunTokenCommand(command_, timeoutMs_, stop_.get());
  return last_;
}

std::string CommandTokenSource::Renewed() {
  std::string fresh = RunTokenCommand(command_, timeoutMs_, stop_.get());
  if (fresh == last_) return {};
  last_ = fresh;
  return fresh;
}

std::string AccessTokenCache::CacheKey(std::string_view server, std::string_view account) {
  // The server's section and the account are joined by a line end, so the same server with another
  // account gives another key.
  return OAuthSectionName(server) + '\n' + std::string(account);
}

std::string AccessTokenCache::Fitting(const std::string& key) const {
  const std::lock_guard lock(mutex_);
  if (!entry_ || entry_->key != key) return {};
  // A token is refused from 60 seconds before its end: one kept with expiresInSeconds 3600 at time
  // t fits until just before t+3540 and not from then on.
  if (std::chrono::steady_clock::now() + kExpiryMargin >= entry_->expires) return {};
  return entry_->accessToken;
}

void AccessTokenCache::Keep(const std::string& key, const TokenAnswer& answer) {
  // A lifetime of 0 or less falls back to kAssumedLifetime, 600 seconds.
  const auto lifetime = answer.expiresInSeconds > 0 ? std::chrono::seconds(answer.expiresInSeconds)
                                                    : kAssumedLifetime;
  const std::lock_guard lock(mutex_);
  // The cache holds a single entry, so keeping a token for one key replaces any other key's token.
  entry_ = Entry{key, answer.accessToken, std::chrono::steady_clock::now() + lifetime};
}

void AccessTokenCache::Drop() {
  const std::lock_guard lock(mutex_);
  entry_.reset();
}

RefreshTokenSource::RefreshTokenSource(OAuthProvider provider, std::string refreshToken,
                                       TokenEndpointPost post,
                                       std::shared_ptr<AccessTokenCache> cache,
                                       std::string cacheKey,
                                       std::function<void(const std::string&)> storeRefreshToken)
    : provider_(std::move(provider)),
      refreshToken_(std::move(refreshToken)),
      post_(std::move(post)),
      cache_(cache ? std::move(cache) : std::make_shared<AccessTokenCache>()),
      cacheKey_(std::move(cacheKey)),
      storeRefreshToken_(std::move(storeRefreshToken)) {}

std::string RefreshTokenSource::Token() {
  // Fitting returns "" on a miss or a token near its end, and only then is the endpoint asked.
  last_ = cache_->Fitting(cacheKey_);
  if (last_.empty()) last_ = Refresh();
  return last_;
}

std::string RefreshTokenSource::Renewed() {
  // The refused token may still be cached; dropping it first keeps a later Token from returning it
  // again.
  cache_->Drop();
  // Without a refresh token no other token can be had, so "" is returned instead of the exception
  // Refresh would raise.
  if (refreshToken_.empty()) return {};
  std::string fresh = Refresh();
  if (fresh == last_) return {};
  last_ = fresh;
  return fresh;
}

std::string RefreshTokenSource::Refresh() {
  if (refreshToken_.empty()) {
    // Nothing stored: only a sign-in in the browser gives a token now.
    throw EQlOAuthSignInAgain("No OAuth sign-in is stored for this account");
  }
  RequireSafeEndpoint(provider_.tokenEndpoint);
  const HttpAnswer http = post_(provider_.tokenEndpoint, RefreshForm(provider_, refreshToken_));
  TokenAnswer answer;
  try {
    answer = ReadTokenAnswer(TokenGrant::refreshToken, http.status, http.body);
  } catch (const EQlOAuthSignInAgain&) {
    // The next send asks for a sign-in instead of offering the dead token again.
    refreshToken_.clear();
    if (storeRefreshToken_) storeRefreshToken_({});
    throw;
  }
  // The account check runs only when RequireAccount gave a login and the answer carries an ID
  // token; otherwise the answer is taken as it is.
  if (!account_.empty() && !answer.idToken.empty()) {
    try {
      RequireSignedInAccount(answer, account_);
    } catch (const EQlOAuthWrongAccount&) {
      refreshToken_.clear();
      if (storeRefreshToken_) storeRefreshToken_({});
      throw;
    }
  }
  // An answer without a refresh token keeps the current one, and an unchanged one is not stored
  // again.
  if (!answer.refreshToken.empty() && answer.refreshToken != refreshToken_) {
    refreshToken_ = answer.refreshToken;
    if (storeRefreshToken_) storeRefreshToken_(refreshToken_);
  }
  cache_->Keep(cacheKey_, answer);
  return answer.accessToken;
}

std::function<std::string()> RenewalFrom(std::shared_ptr<TokenSource> source) {
  // The function owns a share of source, so the source lives as long as the renewal does.
  return [source = std::move(source)] { return source->Renewed(); };
}

std::string RefreshTokenInSettings(const std::string& settingsPath, std::string_view server,
                                   std::string_view account) {
  const TIniFile settings(settingsPath, StoredTextForm());
  const std::string section = OAuthSectionName(server);
  const std::string token = settings.ReadString(section, kRefreshTokenKey, "");
  // A token stored under another account, or with no account, is not offered, because the section
  // is per server.
  if (token.empty() || settings.ReadString(section, kAccountKey, "") != account) return {};
  return token;
}

void WriteRefreshTokenInSettings(const std::string& settingsPath, std::string_view server,
                                 std::string_view account, const std::string& refreshToken) {
  TIniFile settings(settingsPath, StoredTextForm());
  const std::string section = OAuthSectionName(server);
  if (refreshToken.empty()) {
    // Forgetting blanks only the token and leaves the Account key; nothing is written when no
    // token is stored.
    if (!settings.ReadString(section, kRefreshTokenKey, "").empty()) {
      settings.WriteString(section, kRefreshTokenKey, "");
    }
    return;
  }
  settings.WriteString(section, kAccountKey, account);
  settings.WriteString(section, kRefreshTokenKey, refreshToken);
}

}  // namespace quillet
