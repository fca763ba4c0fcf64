// The provider table: one rule for typed server names, lookups by address
// domain and by mail exchanger, and a table without contradictions.

#include <gtest/gtest.h>

#include <set>

#include "app/providers/MailProviders.h"

namespace quillet {
namespace {

// Maps "no provider" to an empty id, so cases that should match nothing share the table with the
// rest and a null result is never dereferenced.
std::string IdOf(const MailProvider* provider) {
  return provider == nullptr ? "" : std::string(provider->id);
}

TEST(MailProviders, TypedServerNamesByOneRule) {
  // The typed name is trimmed, lowercased, stripped of surrounding brackets and of one final dot,
  // then must equal a listed name exactly: "smtp.gmail.com.." keeps a dot and misses, and neither
  // the bare domain nor a longer name ending in a listed one matches.
  const std::pair<const char*, const char*> cases[] = {
      {"smtp.gmail.com", "gmail"},
      {" SMTP.Gmail.COM ", "gmail"},
      {"smtp.gmail.com.", "gmail"},
      {"[smtp.gmail.com]", "gmail"},
      {"[smtp.gmail.com.]", "gmail"},
      {"smtp.googlemail.com", "gmail"},
      {"smtp-mail.outlook.com", "outlook"},
      {"smtp.office365.com", "office365"},
      {"smtp.yandex.com", "yandex"},
      {"smtp.bk.ru", "mailru"},
      {"smtppro.zoho.eu", "zohoeu"},
      {"smtp.gmail.com..", ""},
      {"gmail.com", ""},
      {"mail.smtp.gmail.com", ""},
      {"smtp.example.org", ""},
      {"", ""},
      {"[]", ""},
  };
  for (const auto& [typed, id] : cases) EXPECT_EQ(IdOf(ProviderForServer(typed)), id) << typed;
  // Traced: " [SMTP.Example.org.] " loses its spaces, then its brackets, then its case and final
  // dot, giving "smtp.example.org" even though no provider has it.
  EXPECT_EQ(ProviderServerKey(" [SMTP.Example.org.] "), "smtp.example.org");
  // Only the brackets go; the colons inside an IPv6 literal stay, so "[::1]" keys as "::1".
  EXPECT_EQ(ProviderServerKey("[::1]"), "::1");
}

TEST(MailProviders, AddressDomains) {
  // Either a whole address or a bare domain is taken; the part after "@" must equal a listed
  // domain in any case, with one final dot allowed, so a subdomain or an empty domain finds
  // nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"gmail.com", "gmail"},
      {"User@GoogleMail.com", "gmail"},
      {"someone@hotmail.co.uk", "outlook"},
      {"ya.ru.", "yandex"},
      {"x@internet.ru", "mailru"},
      {"x@ro.ru", "rambler"},
      {"x@me.com", "icloud"},
      {"x@gmx.de", "gmx"},
      {"x@fastmail.fm", "fastmail"},
      {"x@mail.gmail.com", ""},  // no subdomains
      {"x@example.org", ""},
      {"x@", ""},
      {"", ""},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(IdOf(ProviderForAddressDomain(text)), id) << text;
}

TEST(MailProviders, MailExchangersByWholeLabelsLongestSuffixFirst) {
  // A suffix matches only at a label boundary, so "notgoogle.com" misses "google.com"; the two
  // hosts under protection.outlook.com go to different providers, so the match turns on more
  // labels than their shared tail.
  const std::pair<const char*, const char*> cases[] = {
      {"aspmx.l.google.com", "gmail"},
      {"ALT1.ASPMX.L.GOOGLE.COM.", "gmail"},
      {"gmail-smtp-in.l.google.com", "gmail"},
      {"example-org.mail.protection.outlook.com", "office365"},
      {"hotmail-com.olc.protection.outlook.com", "outlook"},
      {"mx.yandex.net", "yandex"},
      {"mxs.mail.ru", "mailru"},
      {"in1-smtp.messagingengine.com", "fastmail"},
      {"mta5.am0.yahoodns.net", "yahoo"},
      {"notgoogle.com", ""},  // a suffix counts only as whole labels
      {"google.com.example.org", ""},
      {"mx.example.org", ""},
      {"", ""},
  };
  for (const auto& [host, id] : cases) EXPECT_EQ(IdOf(ProviderForMxHost(host)), id) << host;
}

// A name in two entries would make a lookup depend on the table's order.
TEST(MailProviders, EveryNameBelongsToOneProvider) {
  // Collected across all providers: a false second from insert means a name already seen in an
  // earlier entry.
  std::set<std::string_view> ids, servers, domains, mx;
  for (const MailProvider& provider : MailProviders()) {
    SCOPED_TRACE(provider.id);
    EXPECT_TRUE(ids.insert(provider.id).second);
    EXPECT_FALSE(provider.smtpServers.empty());
    EXPECT_FALSE(provider.imapHost.empty());
    std::set<std::string_view> own;
    for (const ProviderSmtpServer& server : provider.smtpServers) {
      // Only 465 and 587 are allowed, and implicit TLS must go with 465 exactly, so a 587 entry
      // can never be implicitTls.
      EXPECT_TRUE(server.port == 465 || server.port == 587) << server.host;
      EXPECT_EQ(server.security == SmtpSecurity::implicitTls, server.port == 465) << server.host;
      // Servers and aliases of one provider are merged first, so a name listed as both in the same
      // entry counts once; the same name in two entries is still caught below.
      own.insert(server.host);
    }
    for (const std::string_view alias : provider.serverAliases) own.insert(alias);
    for (const std::string_view host : own) {
      EXPECT_TRUE(servers.insert(host).second) << host;
      // Each stored name must already be in key form and look up to this very table entry,
      // compared by address.
      EXPECT_EQ(ProviderForServer(host), &provider) << host;
    }
    for (const std::string_view domain : provider.addressDomains) {
      EXPECT_TRUE(domains.insert(domain).second) << domain;
      // Stored domains must be unchanged by ProviderServerKey: lowercase, unbracketed, with no
      // final dot.
      EXPECT_EQ(ProviderServerKey(domain), domain) << domain;
    }
    for (const std::string_view suffix : provider.mxSuffixes) {
      EXPECT_TRUE(mx.insert(suffix).second) << suffix;
    }
  }
}

// These lookups are dereferenced directly, so each server named here must be in the table.
TEST(MailProviders, OAuthOfGoogleAndMicrosoftOnly) {
  EXPECT_EQ(ProviderForServer("smtp.gmail.com")->oauth->name, "Google");
  EXPECT_EQ(ProviderForServer("smtp.office365.com")->oauth->name, "Microsoft");
  // Outlook and Office 365 point at one shared OAuth description, not two equal ones.
  EXPECT_EQ(ProviderForServer("smtp-mail.outlook.com")->oauth,
            ProviderForServer("smtp.office365.com")->oauth);
  EXPECT_EQ(ProviderForServer("smtp.yandex.ru")->oauth, nullptr);
  // The flag is set for Gmail and clear for Mail.ru.
  EXPECT_TRUE(ProviderForServer("smtp.gmail.com")->filesSentCopyItself);
  EXPECT_FALSE(ProviderForServer("smtp.mail.ru")->filesSentCopyItself);
}

}  // namespace
}  // namespace quillet
