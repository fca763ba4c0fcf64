/*
 * Holds the provider table as constexpr arrays and answers three lookups over it: by typed SMTP
 * server, by address domain and by mail exchanger host. Each lookup first normalises its input
 * (trimmed, ASCII lower case, one trailing dot dropped), then compares it against the table's
 * names, which are all written in lower case. The server and domain lookups take the first
 * provider in table order that matches. The MX lookup scans every provider and keeps the longest
 * matching suffix. The returned pointers and spans point into this static table.
 */
#include "app/providers/MailProviders.h"

#include "platform/TextUtils.h"

namespace quillet {
namespace {

using Names = std::string_view[];
constexpr SmtpSecurity kTls = SmtpSecurity::implicitTls;
constexpr SmtpSecurity kStartTls = SmtpSecurity::startTls;

// The openid and email scopes ask for an ID token alongside the access token, which is what lets a
// refresh answer be checked against the account.
constexpr ProviderOAuth kGoogle{"Google", "https://accounts.google.com/o/oauth2/v2/auth",
                                "https://oauth2.googleapis.com/token",
                                "https://mail.google.com/ openid email"};
// offline_access is the scope that asks Microsoft for a refresh token; Outlook.com and Microsoft
// 365 share this one sign-in.
constexpr ProviderOAuth kMicrosoft{
    "Microsoft", "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
    "https://login.microsoftonline.com/common/oauth2/v2.0/token",
    "https://outlook.office.com/SMTP.Send offline_access openid profile email"};

constexpr ProviderSmtpServer kGmailSmtp[] = {{"smtp.gmail.com", 465, kTls},
                                             {"smtp.gmail.com", 587, kStartTls}};
constexpr Names kGmailAliases = {"smtp.googlemail.com"};
constexpr Names kGmailDomains = {"gmail.com", "googlemail.com"};
constexpr Names kGmailMx = {"google.com", "googlemail.com"};

constexpr ProviderSmtpServer kOutlookSmtp[] = {{"smtp-mail.outlook.com", 587, kStartTls}};
constexpr Names kOutlookDomains = {"outlook.com",   "hotmail.com", "live.com",   "msn.com",
                                   "hotmail.co.uk", "hotmail.fr",  "hotmail.de", "hotmail.it",
                                   "live.co.uk",    "live.fr",     "live.ru",    "outlook.de",
                                   "outlook.fr"};
// Outlook.com's own domains are received at *.olc.protection.outlook.com,
// every Microsoft 365 organisation's at *.mail.protection.outlook.com.
constexpr Names kOutlookMx = {"olc.protection.outlook.com"};

constexpr ProviderSmtpServer kOffice365Smtp[] = {{"smtp.office365.com", 587, kStartTls}};
// These overlap Outlook.com's suffix. "protection.outlook.com" (22 characters) is shorter than
// "olc.protection.outlook.com" (26), so ProviderForMxHost gives an olc host to Outlook.com and any
// other protection host to Microsoft 365. Having no address domains, Microsoft 365 is found only
// by server or MX.
constexpr Names kOffice365Mx = {"protection.outlook.com", "outlook.com"};

constexpr ProviderSmtpServer kYandexSmtp[] = {{"smtp.yandex.ru", 465, kTls},
                                              {"smtp.yandex.com", 465, kTls}};
constexpr Names kYandexDomains = {"yandex.ru", "yandex.com", "ya.ru",    "yandex.by",
                                  "yandex.kz", "yandex.ua",  "narod.ru"};
constexpr Names kYandexMx = {"yandex.net", "yandex.ru"};

constexpr ProviderSmtpServer kMailRuSmtp[] = {{"smtp.mail.ru", 465, kTls}};
constexpr Names kMailRuAliases = {"smtp.inbox.ru", "smtp.list.ru", "smtp.bk.ru"};
constexpr Names kMailRuDomains = {"mail.ru", "inbox.ru", "list.ru", "bk.ru", "internet.ru"};
constexpr Names kMailRuMx = {"mail.ru"};

constexpr ProviderSmtpServer kRamblerSmtp[] = {{"smtp.rambler.ru", 465, kTls}};
constexpr Names kRamblerDomains = {"rambler.ru", "lenta.ru", "autorambler.ru", "myrambler.ru",
                                   "ro.ru"};
constexpr Names kRamblerMx = {"rambler.ru"};

constexpr ProviderSmtpServer kICloudSmtp[] = {{"smtp.mail.me.com", 587, kStartTls}};
constexpr Names kICloudDomains = {"icloud.com", "me.com", "mac.com"};
constexpr Names kICloudMx = {"mail.icloud.com"};

constexpr ProviderSmtpServer kYahooSmtp[] = {{"smtp.mail.yahoo.com", 465, kTls},
                                             {"smtp.mail.yahoo.com", 587, kStartTls}};
constexpr Names kYahooDomains = {"yahoo.com",    "ymail.com", "rocketmail.com",
                                 "yahoo.co.uk", "yahoo.fr",  "yahoo.de"};
constexpr Names kYahooMx = {"yahoodns.net"};

constexpr ProviderSmtpServer kGmxSmtp[] = {{"mail.gmx.net", 587, kStartTls},
                                           {"mail.gmx.net", 465, kTls}};
constexpr Names kGmxDomains = {"gmx.net", "gmx.de", "gmx.at", "gmx.ch"};
constexpr Names kGmxMx = {"gmx.net"};

constexpr ProviderSmtpServer kGmxComSmtp[] = {{"mail.gmx.com", 587, kStartTls},
                                              {"mail.gmx.com", 465, kTls}};
// GMX.com lists no MX suffixes, so only its server names or address domains lead to it.
constexpr Names kGmxComDomains = {"gmx.com", "gmx.us"};

// Accounts of an organisation's own domain send through smtppro.
constexpr ProviderSmtpServer kZohoSmtp[] = {{"smtp.zoho.com", 465, kTls},
                                            {"smtp.zoho.com", 587, kStartTls},
                                            {"smtppro.zoho.com", 465, kTls}};
constexpr Names kZohoDomains = {"zoho.com", "zohomail.com"};
constexpr Names kZohoMx = {"zoho.com"};

constexpr ProviderSmtpServer kZohoEuSmtp[] = {{"smtp.zoho.eu", 465, kTls},
                                              {"smtp.zoho.eu", 587, kStartTls},
                                              {"smtppro.zoho.eu", 465, kTls}};
constexpr Names kZohoEuDomains = {"zoho.eu"};
constexpr Names kZohoEuMx = {"zoho.eu"};

constexpr ProviderSmtpServer kFastmailSmtp[] = {{"smtp.fastmail.com", 465, kTls},
                                                {"smtp.fastmail.com", 587, kStartTls}};
constexpr Names kFastmailDomains = {"fastmail.com", "fastmail.fm"};
constexpr Names kFastmailMx = {"messagingengine.com"};

// Designated initializers must follow MailProvider's member order, so a new field is set at its
// declared place. No entry sets login or imapPort, so each takes wholeAddress and 993. The order
// of entries matters to the lookups: a name listed under two providers resolves to the earlier
// one.
constexpr MailProvider kProviders[] = {
    {.id = "gmail", .name = "Gmail", .smtpServers = kGmailSmtp, .serverAliases = kGmailAliases,
     .imapHost = "imap.gmail.com", .filesSentCopyItself = true, .oauth = &kGoogle,
     .addressDomains = kGmailDomains, .mxSuffixes = kGmailMx},
    {.id = "outlook", .name = "Outlook.com", .smtpServers = kOutlookSmtp,
     .imapHost = "outlook.office365.com", .oauth = &kMicrosoft,
     .addressDomains = kOutlookDomains, .mxSuffixes = kOutlookMx},
    {.id = "office365", .name = "Microsoft 365", .smtpServers = kOffice365Smtp,
     .imapHost = "outlook.office365.com", .oauth = &kMicrosoft, .mxSuffixes = kOffice365Mx},
    {.id = "yandex", .name = "Yandex Mail", .smtpServers = kYandexSmtp,
     .imapHost = "imap.yandex.ru", .addressDomains = kYandexDomains, .mxSuffixes = kYandexMx},
    {.id = "mailru", .name = "Mail.ru", .smtpServers = kMailRuSmtp,
     .serverAliases = kMailRuAliases, .imapHost = "imap.mail.ru",
     .addressDomains = kMailRuDomains, .mxSuffixes = kMailRuMx},
    {.id = "rambler", .name = "Rambler Mail", .smtpServers = kRamblerSmtp,
     .imapHost = "imap.rambler.ru", .addressDomains = kRamblerDomains,
     .mxSuffixes = kRamblerMx},
    {.id = "icloud", .name = "iCloud Mail", .smtpServers = kICloudSmtp,
     .imapHost = "imap.mail.me.com", .addressDomains = kICloudDomains, .mxSuffixes = kICloudMx},
    {.id = "yahoo", .name = "Yahoo Mail", .smtpServers = kYahooSmtp,
     .imapHost = "imap.mail.yahoo.com", .addressDomains = kYahooDomains,
     .mxSuffixes = kYahooMx},
    {.id = "gmx", .name = "GMX", .smtpServers = kGmxSmtp, .imapHost = "imap.gmx.net",
     .addressDomains = kGmxDomains, .mxSuffixes = kGmxMx},
    {.id = "gmxcom", .name = "GMX.com", .smtpServers = kGmxComSmtp, .imapHost = "imap.gmx.com",
     .addressDomains = kGmxComDomains},
    {.id = "zoho", .name = "Zoho Mail", .smtpServers = kZohoSmtp, .imapHost = "imap.zoho.com",
     .addressDomains = kZohoDomains, .mxSuffixes = kZohoMx},
    {.id = "zohoeu", .name = "Zoho Mail (EU)", .smtpServers = kZohoEuSmtp,
     .imapHost = "imap.zoho.eu", .addressDomains = kZohoEuDomains, .mxSuffixes = kZohoEuMx},
    {.id = "fastmail", .name = "Fastmail", .smtpServers = kFastmailSmtp,
     .imapHost = "imap.fastmail.com", .addressDomains = kFastmailDomains,
     .mxSuffixes = kFastmailMx},
};

// Exact, case-sensitive comparison; callers lower-case the name first.
bool Contains(std::span<const std::string_view> names, std::string_view name) {
  for (const std::string_view known : names) {
    if (known == name) return true;
  }
  return false;
}

// Every listed SMTP host counts, not only the recommended first one; smtppro.zoho.com, for
// instance, finds Zoho.
bool ServesAs(const MailProvider& provider, std::string_view host) {
  for (const ProviderSmtpServer& server : provider.smtpServers) {
    if (server.host == host) return true;
  }
  return Contains(provider.serverAliases, host);
}

// A domain name as compared here: trimmed, lower case, one final dot dropped.
std::string PlainDomain(std::string_view text) {
  // Unlike ProviderServerKey, this leaves brackets in place.
  std::string domain = LowerCaseAscii(Trim(text));
  if (!domain.empty() && domain.back() == '.') domain.pop_back();
  return domain;
}

// True only when the suffix starts at a label boundary. For "aspmx.l.google.com" and "google.com",
// the character before the suffix, at index 7, is a dot. "notgoogle.com" fails because index 2 is
// 't'.
bool EndsInLabels(std::string_view host, std::string_view suffix) {
  if (host == suffix) return true;
  return host.size() > suffix.size() && host.ends_with(suffix) &&
         host[host.size() - suffix.size() - 1] == '.';
}

}  // namespace

std::span<const MailProvider> MailProviders() { return kProviders; }

std::string ProviderServerKey(std::string_view typedServer) {
  std::string key = LowerCaseAscii(Trim(typedServer));
  // Brackets come off only as a pair at both ends, and the dot is dropped afterwards:
  // "[smtp.gmail.com.]" becomes "smtp.gmail.com", "[host" stays as it is, and "[]" gives "". Only
  // one trailing dot goes, so "host.." gives "host.".
  if (key.size() >= 2 && key.front() == '[' && key.back() == ']') {
    key = key.substr(1, key.size() - 2);
  }
  if (!key.empty() && key.back() == '.') key.pop_back();
  return key;
}

const MailProvider* ProviderForServer(std::string_view typedServer) {
  const std::string host = ProviderServerKey(typedServer);
  for (const MailProvider& provider : kProviders) {
    // The first match in table order wins, so " SMTP.Gmail.com. " finds Gmail.
    if (ServesAs(provider, host)) return &provider;
  }
  return nullptr;
}

const MailProvider* ProviderForAddressDomain(std::string_view domainOrAddress) {
  const std::string domain = PlainDomain(domainOrAddress.substr(domainOrAddress.rfind('@') + 1));
  // An empty text, or one ending in '@', has no domain and matches nothing.
  if (domain.empty()) return nullptr;
  for (const MailProvider& provider : kProviders) {
    if (Contains(provider.addressDomains, domain)) return &provider;
  }
  return nullptr;
}

const MailProvider* ProviderForMxHost(std::string_view mxHost) {
  const std::string host = PlainDomain(mxHost);
  const MailProvider* found = nullptr;
  size_t foundLength = 0;
  for (const MailProvider& provider : kProviders) {
    for (const std::string_view suffix : provider.mxSuffixes) {
      // The strict comparison keeps the earlier provider when two suffixes have the same length,
      // and a longer suffix must still match on whole labels. "alt1.aspmx.l.google.com" matches
      // Gmail's "google.com" (10 characters), and no longer suffix in the table matches it.
      if (suffix.size() > foundLength && EndsInLabels(host, suffix)) {
        found = &provider;
        foundLength = suffix.size();
      }
    }
  }
  return found;
}

}  // namespace quillet
