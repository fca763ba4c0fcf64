// The search for an address's server against real parts on loopback: dnsmasq
// answering SRV and MX, an HTTPS server of autoconfig documents under the
// test authority, aiosmtpd and scripted servers for the guess. Every name
// reaches loopback through the search's routes, never the system resolver.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "app/discovery/ServerDiscovery.h"
#include "support/AiosmtpdServer.h"
#include "support/AutoconfigServer.h"
#include "support/DnsmasqServer.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

namespace quillet {
namespace {

using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;
using testing::AiosmtpdTls;
using testing::AutoconfigServer;
using testing::DnsmasqServer;
using testing::ScopedEnvironment;
using testing::ScriptedServer;
using testing::SharedTestCertificates;
using testing::UnusedLoopbackPort;

const StringList kRecords = {
    "--srv-host=_submissions._tcp.srv.test,smtps.srv.test,465,0,10",
    "--srv-host=_imaps._tcp.srv.test,imap.srv.test,993,0,0",
    "--srv-host=_submission._tcp.order.test,late.order.test,587,20,100",
    "--srv-host=_submission._tcp.order.test,light.order.test,2587,10,5",
    "--srv-host=_submission._tcp.order.test,heavy.order.test,587,10,50",
    "--srv-host=_submissions._tcp.odd.test,x.odd.test,4650,0,0",
    "--srv-host=_submission._tcp.odd.test,y.odd.test,587,0,0",
    "--srv-host=_submissions._tcp.dot.test",
    "--srv-host=_submission._tcp.dot.test",
    "--mx-host=dot.test,alt1.aspmx.l.google.com,5",
    "--mx-host=own.test,mx.own.test,5",
};

// True when any note contains part as a substring, so tests match a phrase rather than a whole
// note.
bool HasNote(const DiscoveryOutcome& outcome, const std::string& part) {
  for (const std::string& note : outcome.notes) {
    if (note.find(part) != std::string::npos) return true;
  }
  return false;
}

// Joins all notes one per line, to print with a failed assertion.
std::string Notes(const DiscoveryOutcome& outcome) {
  std::string text;
  for (const std::string& note : outcome.notes) text += note + "\n";
  return text;
}

class ServerDiscoveryTest : public ::testing::Test {
 protected:
  ServerDiscoveryTest()
      : trust_("SSL_CERT_FILE", SharedTestCertificates().AuthorityFile()), closed_(UnusedLoopbackPort()) {
    options_.dnsServers = dns_.Servers();
    // By default every HTTPS fetch lands on the closed port, so autoconfig fails fast unless a
    // test routes it to its own server.
    RouteHttpsTo(closed_);
    // The guess reaches a host and port only through this route. A "host:port" found in probes_
    // maps to its loopback port, and anything else maps to closed_. onConnect_ runs before the
    // lookup on every call.
    options_.probeRoute = [this](const std::string& host, int32_t port) {
      if (onConnect_) onConnect_();
      const auto found = probes_.find(host + ":" + std::to_string(port));
      return std::pair<std::string, int32_t>("127.0.0.1", found == probes_.end() ? closed_ : found->second);
    };
  }

  void RouteHttpsTo(uint16_t port) {
    options_.httpsRoute.connectTo = {"::127.0.0.1:" + std::to_string(port)};
  }

  DiscoveryOutcome Find(const std::string& address) {
    // A fresh cancel that nothing ever triggers.
    DiscoveryCancel cancel;
    return FindServer(address, options_, cancel);
  }

  ScopedEnvironment trust_;
  DnsmasqServer dns_{kRecords};
  uint16_t closed_;  // nothing listens there
  DiscoveryOptions options_;
  std::map<std::string, uint16_t> probes_;  // "host:port" of the guess to a loopback port
  // Set only by the cancel test, so it learns when the guess has begun connecting.
  std::function<void()> onConnect_;
};

TEST_F(ServerDiscoveryTest, ProviderTableAnswersFirst) {
  // The display name and the capitals of the domain are dropped. The login keeps the local part's
  // case but lowercases the domain.
  const DiscoveryOutcome outcome = Find("Иван <Ivan@Inbox.RU>");
  ASSERT_TRUE(outcome.found) << Notes(outcome);
  EXPECT_EQ(outcome.answer.host, "smtp.mail.ru");
  EXPECT_EQ(outcome.answer.port, 465);
  EXPECT_TRUE(outcome.answer.implicitTls);
  EXPECT_EQ(outcome.answer.login, "Ivan@inbox.ru");
  EXPECT_EQ(outcome.answer.sentCopy, "imaps://imap.mail.ru:993");
  EXPECT_EQ(SourceText(outcome.answer), "from the provider table");

  // Text with no @ is not an address, and the outcome says so in a note.
  const DiscoveryOutcome none = Find("Иван Петров");
  EXPECT_FALSE(none.found);
  EXPECT_TRUE(HasNote(none, "no e-mail address")) << Notes(none);
}

TEST_F(ServerDiscoveryTest, SrvRecordsInPriorityAndWeightOrder) {
  const struct {
    const char* address;
    const char* host;
    int32_t port;
    bool implicitTls;
    const char* sentCopy;
    const char* note;
  } cases[] = {
      {"me@srv.test", "smtps.srv.test", 465, true, "imaps://imap.srv.test:993", nullptr},
      {"me@order.test", "heavy.order.test", 587, false, "", nullptr},
      // Implicit TLS elsewhere than on 465 is something the send cannot do.
      {"me@odd.test", "y.odd.test", 587, false, "", "port 4650, not 465"},
  };
  // For srv.test, 465 means implicit TLS, and its _imaps record gives the Sent copy's URL. For
  // order.test, priority 10 wins over 20, and within priority 10 weight 50 is taken over weight 5,
  // which gives heavy.order.test. For odd.test, the 4650 target is passed over with a note and the
  // plain submission record answers.
  for (const auto& c : cases) {
    const DiscoveryOutcome outcome = Find(c.address);
    ASSERT_TRUE(outcome.found) << c.address << "\n" << Notes(outcome);
    EXPECT_EQ(outcome.answer.host, c.host) << c.address;
    EXPECT_EQ(outcome.answer.port, c.port) << c.address;
    EXPECT_EQ(outcome.answer.implicitTls, c.implicitTls) << c.address;
    // With DNS as the source the login is the whole address, unlike the autoconfig case where the
    // document's placeholder gives only the local part.
    EXPECT_EQ(outcome.answer.login, c.address);
    EXPECT_EQ(outcome.answer.sentCopy, c.sentCopy) << c.address;
    EXPECT_EQ(SourceText(outcome.answer), "from DNS (RFC 6186)");
    if (c.note != nullptr) {
      EXPECT_TRUE(HasNote(outcome, c.note)) << Notes(outcome);
    }
  }
}

// "." says the domain offers no submission; its MX, run by Google, answers.
TEST_F(ServerDiscoveryTest, NoServiceTargetGoesOnToTheMx) {
  // The targetless SRV records end the RFC 6186 step. The MX host is known to the provider table,
  // which gives the Gmail submission server.
  const DiscoveryOutcome outcome = Find("me@dot.test");
  ASSERT_TRUE(outcome.found) << Notes(outcome);
  EXPECT_EQ(outcome.answer.host, "smtp.gmail.com");
  EXPECT_EQ(outcome.answer.provider, "Gmail");
  EXPECT_EQ(SourceText(outcome.answer), "from MX");

  // An MX of nobody in the table proves nothing; the guess finds no server.
  const DiscoveryOutcome own = Find("me@own.test");
  // mx.own.test matches no provider, so the MX gives nothing, and the guess reaches only closed_
  // because probes_ is empty.
  EXPECT_FALSE(own.found) << own.answer.host;
}

// The SMTP hostname in capitals and the two placeholders check that the answer lowercases the host
// and fills the placeholders from the address.
const char* const kGoodDocument = R"(<?xml version="1.0"?>
<clientConfig version="1.1"><emailProvider id="example.test">
  <incomingServer type="imap"><hostname>imap.%EMAILDOMAIN%</hostname><port>993</port>
    <socketType>SSL</socketType></incomingServer>
  <outgoingServer type="smtp"><hostname>SMTP.example.test</hostname><port>587</port>
    <socketType>STARTTLS</socketType><username>%EMAILLOCALPART%</username></outgoingServer>
</emailProvider></clientConfig>)";

TEST_F(ServerDiscoveryTest, AutoconfigDocumentOverHttps) {
  AutoconfigServer https;
  // This server answers for every name; the first place asked is autoconfig.example.test at this
  // path.
  RouteHttpsTo(https.Port());
  https.Serve("/mail/config-v1.1.xml", kGoodDocument);
  const DiscoveryOutcome outcome = Find("ivan@example.test");
  ASSERT_TRUE(outcome.found) << Notes(outcome);
  EXPECT_EQ(outcome.answer.host, "smtp.example.test");
  EXPECT_EQ(outcome.answer.port, 587);
  EXPECT_FALSE(outcome.answer.implicitTls);
  EXPECT_EQ(outcome.answer.login, "ivan");
  // The IMAP entry with SSL on 993 becomes an imaps URL once %EMAILDOMAIN% is filled.
  EXPECT_EQ(outcome.answer.sentCopy, "imaps://imap.example.test:993");
  // The source quotes the URL with the address in the query, its @ percent-encoded as %40.
  EXPECT_EQ(SourceText(outcome.answer),
            "from autoconfig at https://autoconfig.example.test/mail/config-v1.1.xml?emailaddress=ivan%40example.test");
  // The request carried the autoconfig host name even though the route sent it to loopback.
  EXPECT_NE(https.Requests().find("autoconfig.example.test"), std::string::npos) << https.Requests();
}

// A broken first document is noted; the second place, reached by an https
// redirect, answers.
TEST_F(ServerDiscoveryTest, AutoconfigBrokenDocumentThenRedirectedWellKnown) {
  AutoconfigServer https;
  RouteHttpsTo(https.Port());
  // Truncated XML at the first place, whose note must survive the later success.
  https.Serve("/mail/config-v1.1.xml", "<clientConfig><emailProvider>");
  // The redirect target is on example.test, which the route also sends to this server, so
  // /real.xml is fetched here.
  https.Redirect("/.well-known/autoconfig/mail/config-v1.1.xml", "https://example.test/real.xml");
  https.Serve("/real.xml", kGoodDocument);
  const DiscoveryOutcome outcome = Find("ivan@example.test");
  ASSERT_TRUE(outcome.found) << Notes(outcome);
  // The source names the final URL after the redirect, not the well-known path that was asked for.
  EXPECT_EQ(SourceText(outcome.answer), "from autoconfig at https://example.test/real.xml");
  EXPECT_TRUE(HasNote(outcome, "broken XML")) << Notes(outcome);
}

TEST_F(ServerDiscoveryTest, AutoconfigNeverFollowsHttpNorTakesAPlainServer) {
  AutoconfigServer https;
  RouteHttpsTo(https.Port());
  https.Redirect("/mail/config-v1.1.xml", "http://autoconfig.example.test/mail/config-v1.1.xml");
  // The well-known document can be read, but it offers only unencrypted SMTP on port 25, which is
  // rejected with a note of its own.
  https.Serve("/.well-known/autoconfig/mail/config-v1.1.xml",
              R"(<clientConfig version="1.1"><emailProvider id="example.test">
  <outgoingServer type="smtp"><hostname>smtp.example.test</hostname><port>25</port>
    <socketType>plain</socketType></outgoingServer></emailProvider></clientConfig>)");
  const DiscoveryOutcome outcome = Find("ivan@example.test");
  // Both documents give nothing, and with probes_ empty the guess finds nothing either.
  EXPECT_FALSE(outcome.found) << outcome.answer.host;
  EXPECT_TRUE(HasNote(outcome, "not over HTTPS: not followed")) << Notes(outcome);
  EXPECT_TRUE(HasNote(outcome, "smtp.example.test:25 without encryption")) << Notes(outcome);
  EXPECT_EQ(https.Requests().find("http://"), std::string::npos);
}

TEST_F(ServerDiscoveryTest, AutoconfigServerWithAnUntrustedCertificateIsNotRead) {
  // This overrides the fixture's trust for this test only, so the autoconfig server's certificate
  // no longer chains to a trusted authority and no document is read.
  ScopedEnvironment otherTrust("SSL_CERT_FILE", SharedTestCertificates().OtherName().certificate);
  AutoconfigServer https;
  RouteHttpsTo(https.Port());
  https.Serve("/mail/config-v1.1.xml", kGoodDocument);
  const DiscoveryOutcome outcome = Find("ivan@example.test");
  EXPECT_FALSE(outcome.found) << outcome.answer.host;
  // The note names the place that could not be read.
  EXPECT_TRUE(HasNote(outcome, "autoconfig at https://autoconfig.example.test")) << Notes(outcome);
}

// smtp.example.test offers no STARTTLS on 587 and is passed over, with a
// note; mail.example.test offers it and is the answer. Neither hears more
// than EHLO and QUIT.
TEST_F(ServerDiscoveryTest, GuessTakesOnlyAnEncryptedServer) {
  // The plain server greets and answers EHLO without offering STARTTLS, then expects only QUIT.
  ScriptedServer plain("S: 220 smtp.example.test\nC^ EHLO \nS: 250 smtp.example.test\nC: QUIT\n");
  AiosmtpdOptions tls;
  tls.tls = AiosmtpdTls::startTls;
  tls.certificateFile = SharedTestCertificates().ExampleDomain().certificate;
  tls.keyFile = SharedTestCertificates().ExampleDomain().key;
  AiosmtpdServer good(tls);
  // Only these two guesses reach a server; any other guess, such as port 465, goes to closed_.
  probes_ = {{"smtp.example.test:587", plain.Port()}, {"mail.example.test:587", good.Port()}};
  const DiscoveryOutcome outcome = Find("ivan@example.test");
  ASSERT_TRUE(outcome.found) << Notes(outcome);
  EXPECT_EQ(outcome.answer.host, "mail.example.test");
  EXPECT_EQ(outcome.answer.port, 587);
  EXPECT_FALSE(outcome.answer.implicitTls);
  EXPECT_EQ(SourceText(outcome.answer), "guessed");
  EXPECT_TRUE(HasNote(outcome, "smtp.example.test:587 offers no encryption")) << Notes(outcome);
  // An empty Finish shows that the plain server received nothing beyond its script, so no login or
  // letter reached it.
  EXPECT_EQ(plain.Finish(), "");
}

// A server that never greets holds neither a cancel nor the whole search's limit.
TEST_F(ServerDiscoveryTest, CancelAndTheOverallLimitEndAStuckSearch) {
  // Each pass is ended one way: the first by a cancel, the second by totalMs.
  for (const bool byCancel : {true, false}) {
    // The server accepts the connection, never greets, and stays up for 30 s, longer than either
    // way out should take.
    ScriptedServer silent("DEAF 20000\n", std::chrono::seconds(30));
    probes_ = {{"smtp.example.test:465", silent.Port()}};
    // A 20 s probeMs cannot end the probe within the 8 s bound checked below, so only the cancel
    // or totalMs can end it.
    options_.probeMs = 20000;
    // With cancel, the 60 s total is out of reach; without it, 1500 ms is what ends the search.
    options_.totalMs = byCancel ? 60000 : 1500;
    DiscoveryCancel cancel;
    std::promise<void> connecting;
    std::thread canceller;
    if (byCancel) {
      // onConnect_ fires on every probe route call. std::exchange lets only the first call set the
      // promise, because a second set_value would throw.
      onConnect_ = [&connecting, told = false]() mutable {
        if (!std::exchange(told, true)) connecting.set_value();
      };
      canceller = std::thread([&] {
        // The canceller waits for the first connection, so the cancel lands while the probe is
        // stuck. It stops waiting after 30 s.
        connecting.get_future().wait_for(std::chrono::seconds(30));
        cancel.Cancel();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const DiscoveryOutcome outcome = FindServer("ivan@example.test", options_, cancel);
    const auto took = std::chrono::steady_clock::now() - start;
    // The thread is joined before the checks and before the next pass reuses these names.
    if (canceller.joinable()) canceller.join();
    // Cleared because the lambda refers to connecting, which dies at the end of this pass.
    onConnect_ = nullptr;
    EXPECT_FALSE(outcome.found);
    // 8 s lies well below probeMs and the 60 s total, so a quick end can come only from the cancel
    // or the 1500 ms limit.
    EXPECT_LT(took, std::chrono::seconds(8)) << byCancel;
    EXPECT_EQ(outcome.cancelled, byCancel);
    if (!byCancel) {
      // The note gives the limit in whole seconds, so 1500 ms reads as 1 s.
      EXPECT_TRUE(HasNote(outcome, "took longer than 1 s")) << Notes(outcome);
    }
  }
}

}  // namespace
}  // namespace quillet
