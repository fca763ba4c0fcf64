// The name the client greets with (RFC 5321 section 4.1.4): the machine's
// fully qualified name, else the address literal of its own end of the
// connection (section 4.1.3). The machine's name comes through the client's
// seam, so no test asks the system's resolver.

#include "smtp/HelloName.h"

#include <gtest/gtest.h>

#include "smtp/SMTP.h"
#include "support/ScriptedServer.h"

namespace quillet {
namespace {

using testing::LoopbackFamily;
using testing::ScriptedServer;

// machineName is what the seam returns in place of the system's name. An empty heloName leaves the
// client to choose.
struct GreetingCase {
  const char* name;
  const char* machineName;  // what the seam gives
  LoopbackFamily family;
  const char* heloName;     // set on the client; "" for none
  const char* ehlo;         // the line expected
};

class GreetingName : public ::testing::TestWithParam<GreetingCase> {};

// The script expects exactly the ehlo line, and Finish returns "" only when every scripted line
// matched. The IPv6 rows are skipped when the machine has no ::1.
TEST_P(GreetingName, EhloNamesTheMachineAsServersAsk) {
  const GreetingCase& row = GetParam();
  if (row.family == LoopbackFamily::ipv6 && !testing::IPv6LoopbackAvailable()) {
    GTEST_SKIP() << "this machine has no ::1";
  }
  ScriptedServer server(std::string("S: 220 mail.test ESMTP\nC: ") + row.ehlo +
                            "\nS: 250 mail.test\nC: QUIT\n",
                        std::chrono::seconds(5), row.family);
  TQlSMTP smtp;
  smtp.SetHost(row.family == LoopbackFamily::ipv6 ? "::1" : "127.0.0.1");
  smtp.SetPort(server.Port());
  smtp.SetReadTimeout(5000);
  smtp.SetHeloName(row.heloName);
  // The lambda holds row by reference, which lives until the end of the test, beyond the session.
  smtp.SetMachineNameSource([&] { return std::string(row.machineName); });
  smtp.OpenSession();
  smtp.CloseSession();
  EXPECT_EQ(server.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Machines, GreetingName,
    ::testing::Values(
        GreetingCase{"FullNameV4", "host.example", LoopbackFamily::ipv4, "", "EHLO host.example"},
        GreetingCase{"FullNameV6", "host.example", LoopbackFamily::ipv6, "", "EHLO host.example"},
        // The reported fault: Postfix refuses "EHLO vm" as not fully qualified.
        GreetingCase{"ShortNameV4", "vm", LoopbackFamily::ipv4, "", "EHLO [127.0.0.1]"},
        GreetingCase{"ShortNameV6", "vm", LoopbackFamily::ipv6, "", "EHLO [IPv6:::1]"},
        GreetingCase{"LocalhostV4", "localhost", LoopbackFamily::ipv4, "", "EHLO [127.0.0.1]"},
        GreetingCase{"LocalhostV6", "localhost", LoopbackFamily::ipv6, "", "EHLO [IPv6:::1]"},
        GreetingCase{"LocalDomain", "localhost.localdomain", LoopbackFamily::ipv4, "",
                     "EHLO [127.0.0.1]"},
        GreetingCase{"NoNameAtAll", "", LoopbackFamily::ipv4, "", "EHLO [127.0.0.1]"},
        GreetingCase{"HeloNameWins", "host.example", LoopbackFamily::ipv4, "client.test",
                     "EHLO client.test"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DomainCase {
  const char* name;
  const char* text;
  bool qualified;
};

class FullyQualified : public ::testing::TestWithParam<DomainCase> {};

TEST_P(FullyQualified, TellsADomainFromNamesThatNameNoMachine) {
  EXPECT_EQ(IsFullyQualifiedDomain(GetParam().text), GetParam().qualified);
}

// A final dot is allowed. Names under localhost or localdomain, or with an ip6-localhost label,
// are refused without regard to case. A dotted quad, an empty label, a leading hyphen, an
// underscore and a blank are refused too.
INSTANTIATE_TEST_SUITE_P(
    Names, FullyQualified,
    ::testing::Values(DomainCase{"TwoLabels", "host.example", true},
                      DomainCase{"FinalDot", "mail.example.org.", true},
                      DomainCase{"HyphenInside", "my-host.example", true},
                      DomainCase{"ShortName", "vm", false},
                      DomainCase{"Localhost", "localhost", false},
                      DomainCase{"LocalhostUpperCase", "LOCALHOST.LOCALDOMAIN", false},
                      DomainCase{"UnderLocalhost", "vm.localhost", false},  // RFC 6761 section 6.3
                      DomainCase{"Ip6Localhost", "ip6-localhost.example", false},
                      DomainCase{"LocalDomainOnly", "vm.localdomain", false},
                      DomainCase{"DottedQuad", "192.0.2.5", false},
                      DomainCase{"EmptyLabel", "host..example", false},
                      DomainCase{"LeadingHyphen", "-host.example", false},
                      DomainCase{"Underscore", "my_host.example", false},
                      DomainCase{"Blank", "my host.example", false},
                      DomainCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An IPv4 address goes in brackets and an IPv6 address gets the "IPv6:" tag. An IPv4-mapped IPv6
// address is shown as plain IPv4, and a zone suffix is dropped. EhloName also drops a qualified
// name's final dot.
TEST(AddressLiteral, EachFamilyInItsRfc5321Form) {
  EXPECT_EQ(AddressLiteral("192.0.2.5"), "[192.0.2.5]");
  EXPECT_EQ(AddressLiteral("2001:db8::5"), "[IPv6:2001:db8::5]");
  EXPECT_EQ(AddressLiteral("::ffff:192.0.2.5"), "[192.0.2.5]");  // an IPv4 end of an IPv6 socket
  EXPECT_EQ(AddressLiteral("fe80::1%eth0"), "[IPv6:fe80::1]");  // a zone means nothing remotely
  EXPECT_EQ(EhloName("host.example.", "192.0.2.5"), "host.example");
}

}  // namespace
}  // namespace quillet
