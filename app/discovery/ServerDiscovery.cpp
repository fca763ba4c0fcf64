/*
 * Finds the SMTP server for an e-mail address by trying five sources in turn and stopping at the
 * first that answers: the provider table, RFC 6186 SRV records, autoconfig documents over HTTPS,
 * MX hosts matched against the provider table, and probes of guessed host names. A Search holds
 * the normalised address, the options, a search-local cancel and clock, and the outcome each step
 * writes to. A Watchdog forwards the caller's cancel into the search's own and cancels it when the
 * total time runs out, so a lookup, fetch or probe under way ends promptly. Failures other than
 * the search running out are kept as notes.
 */
#include "app/discovery/ServerDiscovery.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "app/discovery/AutoconfigDocument.h"
#include "app/discovery/DnsLookup.h"
#include "app/discovery/ProviderDirectory.h"
#include "mail/DomainName.h"
#include "mail/EmailAddress.h"
#include "platform/Errors.h"

namespace quillet {
namespace {

// The redirect loop runs hops 0 to 3: the first fetch plus at most three redirects.
constexpr int kMaxRedirects = 3;

// Every step takes this by reference, adds notes, and on success calls Answer, whose true return
// stops FindServer's || chain.
struct Search {
  std::string address;  // local part as given, domain in lower-case ASCII
  std::string domain;
  const DiscoveryOptions& options;
  DiscoveryCancel& cancel;  // the search's own: the caller's cancel and the deadline
  SearchClock clock;
  DiscoveryOutcome outcome;

  bool Over() const { return cancel.Cancelled() || clock.Expired(); }
  int32_t Limit(int32_t stepMs) const { return clock.LimitMs(stepMs); }
  bool Answer(ServerAnswer answer) {
    outcome.found = true;
    outcome.answer = std::move(answer);
    return true;
  }
};

std::string LocalPart(const std::string& address) { return address.substr(0, address.rfind('@')); }

ServerAnswer FromProvider(const ProviderServer& provider, const std::string& address, AnswerSource source) {
  ServerAnswer answer;
  answer.host = provider.smtpHost;
  answer.port = provider.port;
  answer.implicitTls = provider.implicitTls;
  answer.login = provider.loginForm == LoginForm::localPart ? LocalPart(address) : address;
  answer.sentCopy = provider.sentCopy;
  answer.provider = provider.name;
  answer.source = source;
  return answer;
}

std::string ImapsUrl(const std::string& host, int32_t port, bool implicitTls) {
  return std::string(implicitTls ? "imaps://" : "imap://") + host + ":" + std::to_string(port);
}

bool FromTable(Search& s) {
  const auto provider = ProviderServerForDomain(s.domain);
  return provider && s.Answer(FromProvider(*provider, s.address, AnswerSource::providerTable));
}

// The first usable record of a service; "." alone says there is none.
std::optional<SrvRecord> ServiceRecord(Search& s, const DnsLookup& dns, const std::string& service) {
  // A failed lookup is noted only while the search is still running, so a cancel or timeout does
  // not leave one note per step.
  std::string error;
  const auto records = dns.Srv(service + "." + s.domain, s.Limit(s.options.lookupMs), s.cancel, error);
  if (!records) {
    if (!s.Over()) s.outcome.notes.push_back(error);
    return std::nullopt;
  }
  for (const SrvRecord& record : *records) {
    // Records come sorted, so a "." target ahead of any usable record ends this service; HostName
    // has already turned "." into "". Records with port 0 are skipped.
    if (record.target.empty() || record.target == ".") return std::nullopt;
    if (record.port != 0) return record;
  }
  return std::nullopt;
}

bool FromSrv(Search& s, const DnsLookup& dns) {
  // _submissions (implicit TLS) is asked before _submission (STARTTLS).
  for (const bool implicitTls : {true, false}) {
    if (s.Over()) return false;
    const auto record = ServiceRecord(s, dns, implicitTls ? "_submissions._tcp" : "_submission._tcp");
    if (!record) continue;
    // The send road speaks TLS from the first byte on 465 only.
    if (implicitTls && record->port != 465) {
      s.outcome.notes.push_back("_submissions._tcp." + s.domain + " names port " +
                                std::to_string(record->port) + ", not 465: passed over");
      continue;
    }
    ServerAnswer answer;
    answer.host = record->target;
    answer.port = record->port;
    answer.implicitTls = implicitTls;
    // SRV records say nothing of the login, so the whole address is used.
    answer.login = s.address;
    answer.source = AnswerSource::dnsSrv;
    if (!s.Over()) {
      // The IMAP record only supplies the Sent copy; its absence or failure leaves the SMTP answer
      // standing.
      if (const auto imap = ServiceRecord(s, dns, "_imaps._tcp")) {
        answer.sentCopy = ImapsUrl(imap->target, imap->port, true);
      }
    }
    return s.Answer(std::move(answer));
  }
  return false;
}

// The document's first SMTP server with encryption; servers without it are noted.
bool FromDocument(Search& s, const AutoconfigDocument& document, const std::string& url) {
  for (const AutoconfigServer& server : document.smtp) {
    // Placeholders are filled before lower-casing; entries without a host or a port are skipped
    // without a note.
    const std::string host = LowerCaseAscii(FillPlaceholders(server.hostname, s.address));
    if (host.empty() || server.port == 0) continue;
    if (!IsImplicitTls(server.socketType) && !IsStartTls(server.socketType)) {
      s.outcome.notes.push_back("autoconfig at " + url + " names " + host + ":" +
                                std::to_string(server.port) + " without encryption: passed over");
      continue;
    }
    ServerAnswer answer;
    answer.host = host;
    answer.port = server.port;
    answer.implicitTls = IsImplicitTls(server.socketType);
    // With no username given, the login is the whole address.
    answer.login = server.username.empty() ? s.address : FillPlaceholders(server.username, s.address);
    answer.source = AnswerSource::autoconfig;
    answer.sourceUrl = url;
    // The first IMAP server with a port and encryption gives the Sent copy, its scheme following
    // its socket type.
    for (const AutoconfigServer& imap : document.imap) {
      if (imap.port != 0 && (IsImplicitTls(imap.socketType) || IsStartTls(imap.socketType))) {
        answer.sentCopy = ImapsUrl(LowerCaseAscii(FillPlaceholders(imap.hostname, s.address)),
                                   imap.port, IsImplicitTls(imap.socketType));
        break;
      }
    }
    return s.Answer(std::move(answer));
  }
  return false;
}

// Follows https:// redirects only, a few at most.
bool FromAutoconfigUrl(Search& s, std::string url) {
  const std::string first = url;
  // The search's end is checked before every hop, not just the first.
  for (int hop = 0; hop <= kMaxRedirects && !s.Over(); ++hop) {
    const HttpsReply reply = FetchHttps(url, s.options.httpsRoute, s.Limit(s.options.lookupMs), s.cancel);
    if (!reply.answered) {
      if (!s.Over()) s.outcome.notes.push_back("autoconfig at " + url + ": " + reply.error);
      return false;
    }
    // A 3xx reply without a Location falls through to the status check and ends the attempt.
    if (reply.status >= 300 && reply.status < 400 && !reply.location.empty()) {
      if (reply.location.rfind("https://", 0) != 0) {
        s.outcome.notes.push_back("autoconfig at " + url + " redirects to " + reply.location +
                                  ", not over HTTPS: not followed");
        return false;
      }
      url = reply.location;
      continue;
    }
    // Any other final status ends this URL without a note.
    if (reply.status != 200) return false;
    std::string error;
    const auto document = ReadAutoconfig(reply.body, error);
    if (!document) {
      s.outcome.notes.push_back("autoconfig at " + url + ": " + error);
      return false;
    }
    // The URL passed on is the one after redirects, so notes and sourceUrl name where the document
    // came from.
    return FromDocument(s, *document, url);
  }
  return false;
}

bool FromAutoconfig(Search& s) {
  // The first URL sends the percent-encoded address as a query parameter; the second asks the
  // domain itself at its well-known path.
  const std::string urls[] = {
      "https://autoconfig." + s.domain + "/mail/config-v1.1.xml?emailaddress=" + QueryEscaped(s.address),
      "https://" + s.domain + "/.well-known/autoconfig/mail/config-v1.1.xml"};
  for (const std::string& url : urls) {
    if (s.Over()) return false;
    if (FromAutoconfigUrl(s, url)) return true;
  }
  return false;
}

bool FromMx(Search& s, const DnsLookup& dns) {
  if (s.Over()) return false;
  std::string error;
  const auto records = dns.Mx(s.domain, s.Limit(s.options.lookupMs), s.cancel, error);
  if (!records) {
    if (!s.Over()) s.outcome.notes.push_back(error);
    return false;
  }
  // MX hosts are tried in preference order and the first one the provider table knows decides; a
  // list with no known host ends without a note.
  for (const MxRecord& record : *records) {
    if (const auto provider = ProviderServerForMxHost(record.host)) {
      return s.Answer(FromProvider(*provider, s.address, AnswerSource::mx));
    }
  }
  return false;
}

bool FromGuess(Search& s) {
  // Probes run smtp. on 465, smtp. on 587, mail. on 465, then mail. on 587; implicit TLS on 465
  // only, STARTTLS on 587.
  for (const char* prefix : {"smtp.", "mail."}) {
    for (const int32_t port : {465, 587}) {
      if (s.Over()) return false;
      const std::string host = prefix + s.domain;
      const bool implicitTls = port == 465;
      const ProbeReport report =
          ProbeSmtp(host, port, implicitTls, s.Limit(s.options.probeMs), s.options.probeRoute, s.cancel);
      const std::string where = host + ":" + std::to_string(port);
      if (report.result == ProbeResult::noEncryption) {
        s.outcome.notes.push_back(where + " offers no encryption: passed over");
      } else if (report.result == ProbeResult::tlsFailed) {
        s.outcome.notes.push_back(where + ": " + report.detail);
      } else if (report.result == ProbeResult::encrypted) {
        ServerAnswer answer;
        answer.host = host;
        answer.port = port;
        answer.implicitTls = implicitTls;
        answer.login = s.address;
        answer.source = AnswerSource::guess;
        return s.Answer(std::move(answer));
      }
    }
  }
  return false;
}

// Cancels the search when the caller does or when its time is up.
class Watchdog {
 public:
  // forward_ is built before the body runs, so a later cancel by the caller reaches the search;
  // the check that follows covers a caller already cancelled before the hook existed.
  Watchdog(DiscoveryCancel& callers, DiscoveryCancel& search, int32_t totalMs)
      : search_(search), forward_(callers, [&search] { search.Cancel(); }) {
    if (callers.Cancelled()) search.Cancel();
    thread_ = std::thread([this, totalMs] {
      std::unique_lock lock(mutex_);
      // wait_for with a predicate returns false only when totalMs passed with done_ still false,
      // so a search that finished in time is never cancelled.
      if (!wake_.wait_for(lock, std::chrono::milliseconds(totalMs), [this] { return done_; })) {
        search_.Cancel();
      }
    });
  }
  // Setting done_ under the mutex before notifying means the thread either sees it in its
  // predicate or is woken; the join means the thread never touches the search's cancel after
  // destruction, and forward_ then unhooks from the caller's cancel.
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  DiscoveryCancel& search_;
  DiscoveryCancel::Hook forward_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

// Returns the parsed bare address, or empty when parsing throws, there is no @, the @ is first or
// last, or whitespace remains; e.g. "a@" gives empty.
std::string AddressOf(std::string_view text) {
  TQlEMailAddressItem item;
  try {
    item.SetText(Trim(text));
  } catch (const Exception&) {
    return {};
  }
  const std::string& address = item.Address();
  const auto at = address.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size() ||
      address.find_first_of(" \t\r\n") != std::string::npos) {
    return {};
  }
  return address;
}

DiscoveryOutcome FindServer(std::string_view text, const DiscoveryOptions& options,
                            DiscoveryCancel& cancel) {
  // A cancel of the search's own lets the watchdog stop steps on timeout without setting the
  // caller's cancel.
  DiscoveryCancel own;
  Search s{{}, {}, options, own, SearchClock(options.totalMs), {}};
  const std::string address = AddressOf(text);
  if (address.empty()) {
    s.outcome.notes.push_back("\"" + std::string(text) + "\" is no e-mail address");
    return s.outcome;
  }
  try {
    // The domain after the last @ goes through AsciiDomain and is lower-cased; a throw ends the
    // search with its message as the only note.
    s.domain = LowerCaseAscii(AsciiDomain(address.substr(address.rfind('@') + 1)));
  } catch (const Exception& error) {
    s.outcome.notes.push_back(error.Message());
    return s.outcome;
  }
  // The address is rebuilt from the local part as given and the normalised domain.
  s.address = address.substr(0, address.rfind('@') + 1) + s.domain;
  {
    // The block ends the watchdog, joining its thread and unhooking the caller's cancel, before
    // the outcome is read.
    Watchdog watchdog(cancel, own, options.totalMs);
    const DnsLookup dns(options.dnsServers);
    FromTable(s) || FromSrv(s, dns) || FromAutoconfig(s) || FromMx(s, dns) || FromGuess(s);
  }
  if (!s.outcome.found) {
    // cancelled reflects the caller's cancel only, not the watchdog's timeout.
    s.outcome.cancelled = cancel.Cancelled();
    // The watchdog stops a step under way; a step that found its time spent
    // before it began stops by the clock alone.
    if (!s.outcome.cancelled && (own.Cancelled() || s.clock.Expired())) {
      // Whole seconds by integer division: totalMs 7500 reads "7 s".
      s.outcome.notes.push_back("the search took longer than " + std::to_string(options.totalMs / 1000) +
                                " s and was stopped");
    }
  }
  return s.outcome;
}

// Builds a probe route from the same connect-to entries the HTTPS fetch uses; with none, a
// default-constructed route is returned.
ProbeRoute RouteOf(const StringList& connectTo) {
  if (connectTo.empty()) return {};
  return [connectTo](const std::string& host, int32_t port) {
    for (const std::string& entry : connectTo) {
      // HOST:PORT:TO-HOST:TO-PORT, host names without colons.
      StringList parts;
      std::string rest = entry;
      // Splits the entry at each colon into its fields.
      for (size_t colon; (colon = rest.find(':')) != std::string::npos; rest.erase(0, colon + 1)) {
        parts.push_back(rest.substr(0, colon));
      }
      parts.push_back(rest);
      // Entries without exactly four fields are skipped.
      if (parts.size() != 4) continue;
      // An empty host or port field matches any host or port.
      if (!parts[0].empty() && !SameTextAscii(parts[0], host)) continue;
      if (!parts[1].empty() && parts[1] != std::to_string(port)) continue;
      const int32_t toPort = parts[3].empty() ? port : std::atoi(parts[3].c_str());
      return std::pair(parts[2].empty() ? host : parts[2], toPort);
    }
    // No matching entry leaves the host and port unchanged.
    return std::pair(host, port);
  };
}

DiscoveryOptions DiscoveryOptionsFromEnvironment() {
  DiscoveryOptions options;
  if (const char* dns = std::getenv("QUILLET_DISCOVERY_DNS"); dns != nullptr) options.dnsServers = dns;
  if (const char* routes = std::getenv("QUILLET_DISCOVERY_CONNECT_TO"); routes != nullptr) {
    std::string rest = routes;
    // Splits at commas, trims each entry and drops empty ones; " a:1:b:2 , ,c:3:d:4" gives two
    // entries.
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string entry = Trim(rest.substr(0, comma));
      if (!entry.empty()) options.httpsRoute.connectTo.push_back(entry);
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    // The probe route is set only when the variable exists, from the same entries as the HTTPS
    // route.
    options.probeRoute = RouteOf(options.httpsRoute.connectTo);
  }
  return options;
}

}  // namespace quillet
