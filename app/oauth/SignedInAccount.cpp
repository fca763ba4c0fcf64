/*
 * Reads the account names out of an ID token's payload and checks that one of them is the login.
 * No name, or no match, throws, and the name shown in the message is cut short by ShownText.
 */
#include "app/oauth/SignedInAccount.h"

#include "coders/JsonMembers.h"
#include "app/oauth/OAuthErrors.h"
#include "coders/Base64Decoder.h"
#include "coders/ShownText.h"
#include "platform/TextUtils.h"

namespace quillet {
namespace {

// An account name in the error box: a provider's text, kept short and inert.
constexpr std::size_t kMaxShownAccount = 200;

std::string Shown(std::string_view account) { return ShownText(account, kMaxShownAccount); }

}  // namespace

// Only the part between the first two dots is decoded. A token without two dots, or whose payload
// fails to decode, gives no names. The email comes before preferred_username, so accounts.front()
// is the email when there is one.
std::vector<std::string> IdTokenAccounts(std::string_view idToken) {
  // header.payload.signature, each Base64url.
  const auto firstDot = idToken.find('.');
  if (firstDot == std::string_view::npos) return {};
  const auto secondDot = idToken.find('.', firstDot + 1);
  if (secondDot == std::string_view::npos) return {};
  const auto payload = DecodeBase64Url(idToken.substr(firstDot + 1, secondDot - firstDot - 1));
  if (!payload) return {};
  const JsonMembers claims = ReadJsonMembers(*payload);
  std::vector<std::string> accounts;
  const auto verified = claims.find("email_verified");
  // Only the exact text "false" drops the email; a missing email_verified keeps it.
  const bool unverified = verified != claims.end() && verified->second == "false";
  for (const char* claim : {"email", "preferred_username"}) {
    const auto found = claims.find(claim);
    if (found == claims.end() || found->second.empty()) continue;
    if (unverified && std::string_view(claim) == "email") continue;
    accounts.push_back(found->second);
  }
  return accounts;
}

void RequireSignedInAccount(const TokenAnswer& answer, std::string_view login) {
  const std::vector<std::string> accounts = IdTokenAccounts(answer.idToken);
  if (accounts.empty()) {
    throw EQlOAuthSignInFailed(OAuthFailure::accountUnnamed,
                               "The OAuth server's answer does not name the account that "
                               "signed in (no ID token with an email or a user name).");
  }
  const std::string wanted = LowerCaseAscii(Trim(login));
  for (const std::string& account : accounts) {
    if (LowerCaseAscii(Trim(account)) == wanted) return;
  }
  // Names the first account read, cut to 200 characters; an empty login is shown as the word
  // "empty".
  throw EQlOAuthWrongAccount("The browser signed in to the account " + Shown(accounts.front()) +
                             ", and the login is " +
                             (wanted.empty() ? "empty" : Shown(Trim(login))));
}

}  // namespace quillet
