// quillet-send without --server, and --find-server: the server found from the
// address, with DNS from dnsmasq on loopback and every other name routed to
// loopback, never to the system resolver.

#include <gtest/gtest.h>

#include "support/AiosmtpdServer.h"
#include "support/ChildProcess.h"
#include "support/DnsmasqServer.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

namespace quillet {
namespace {

using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;
using testing::AiosmtpdTls;
using testing::ChildEnvironment;
using testing::ChildResult;
using testing::DnsmasqServer;
using testing::RunChild;
using testing::SharedTestCertificates;
using testing::UnusedLoopbackPort;

const std::string kProgram = std::string(QUILLET_BIN_DIR) + "/quillet-send";

// DNS from the server given; HTTPS and guessed servers to a closed port.
ChildEnvironment Environment(const DnsmasqServer& dns, const std::string& password = "") {
  return {{{"LC_ALL", "C"},
           {"QUILLET_PASSWORD", password},
           {"SSL_CERT_FILE", SharedTestCertificates().AuthorityFile()},
           {"QUILLET_DISCOVERY_DNS", dns.Servers()},
           {"QUILLET_DISCOVERY_CONNECT_TO", "::127.0.0.1:" + std::to_string(UnusedLoopbackPort())}}};
}

TEST(QuilletSendFindServer, PrintsWhatWasFoundAndSendsNothing) {
  DnsmasqServer dns({});
  const ChildResult table = RunChild(kProgram, {"--find-server", "Иван <ivan@ya.ru>"}, Environment(dns));
  EXPECT_EQ(table.exitCode, 0) << table.err;
  EXPECT_EQ(table.out,
            "server: smtp.yandex.ru\nport: 465\nsecurity: implicit TLS\nlogin: ivan@ya.ru\n"
            "source: from the provider table\nsent copy: imaps://imap.yandex.ru:993\n");

  const ChildResult none = RunChild(kProgram, {"--find-server", "ivan@nowhere.test"}, Environment(dns));
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("no server found for ivan@nowhere.test"), std::string::npos) << none.err;
}

// libcurl is opened at the first autoconfig document; one that cannot serve
// is that document's note, with the library's reason, and the search goes on.
TEST(QuilletSendFindServer, ALibcurlThatCannotServeIsTheAutoconfigNote) {
  DnsmasqServer dns({});
  ChildEnvironment environment = Environment(dns);
  environment.changes.emplace_back("LD_LIBRARY_PATH", QUILLET_HOLLOW_CURL_DIR);
  const ChildResult run = RunChild(kProgram, {"--find-server", "ivan@nowhere.test"}, environment);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("autoconfig at https://autoconfig.nowhere.test/mail/config-v1.1.xml"
                         "?emailaddress=ivan%40nowhere.test: libcurl.so.4 lacks curl_global_init"),
            std::string::npos)
      << run.err;
}

// The SRV record names this machine; the letter goes there over STARTTLS
// with the login the search gives, and --verbose names the source.
TEST(QuilletSendFindServer, SendsThroughTheServerOfTheSendersAddress) {
  AiosmtpdOptions options;
  options.tls = AiosmtpdTls::startTls;
  options.certificateFile = SharedTestCertificates().Localhost().certificate;
  options.keyFile = SharedTestCertificates().Localhost().key;
  options.login = "quillet@srv.test";
  AiosmtpdServer server(options);
  DnsmasqServer dns({"--srv-host=_submission._tcp.srv.test,localhost," + std::to_string(server.Port()) + ",0,0"});
  const ChildResult run = RunChild(
      kProgram, {"--from", "Quillet <quillet@srv.test>", "--to", "b@example.test", "--verbose"},
      Environment(dns, options.password), "Текст\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Server localhost:" + std::to_string(server.Port()) +
                         " (STARTTLS), login quillet@srv.test, from DNS (RFC 6186)."),
            std::string::npos)
      << run.err;
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_EQ(letters[0].login, "quillet@srv.test");
  EXPECT_FALSE(letters[0].loginTls.empty());
}

TEST(QuilletSendFindServer, NoServerFoundIsAFailureBeforeAnyConnection) {
  DnsmasqServer dns({});
  const ChildResult run =
      RunChild(kProgram, {"--from", "a@nowhere.test", "--to", "b@example.test"}, Environment(dns), "x");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("No server found for \"a@nowhere.test\"."), std::string::npos) << run.err;
}

}  // namespace
}  // namespace quillet
