// IPv6 literals (RFC 4291 section 2.2) read and written (RFC 5952), and which
// addresses are this machine.

#include "net/InetAddress.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

struct LiteralCase {
  const char* text;
  const char* canonical;  // nullptr: no IPv6 literal
};

class IPv6Literal : public ::testing::TestWithParam<LiteralCase> {};

// For rows without a canonical text only the failed parse is checked; the others must parse and be
// written back in canonical form.
TEST_P(IPv6Literal, ReadsAndWritesTheCanonicalText) {
  const auto bytes = ParseIPv6(GetParam().text);
  if (GetParam().canonical == nullptr) {
    EXPECT_FALSE(bytes.has_value());
    return;
  }
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(IPv6Text(*bytes), GetParam().canonical);
}

// Rows show hex written in lower case without leading zeros, a single zero group kept as "0", the
// first of two equal zero runs compressed, an embedded IPv4 part written as two hex groups, and
// brackets accepted only as a pair; a zone suffix, a short IPv4 tail or a group of five digits is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, IPv6Literal,
    ::testing::Values(LiteralCase{"::1", "::1"}, LiteralCase{"[::1]", "::1"},
                      LiteralCase{"::", "::"},
                      LiteralCase{"2001:DB8:0:0:0:0:2:1", "2001:db8::2:1"},
                      LiteralCase{"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
                      LiteralCase{"2001:0db8:0000:0001:0001:0001:0001:0001", "2001:db8:0:1:1:1:1:1"},
                      LiteralCase{"fe80::", "fe80::"},
                      LiteralCase{"::ffff:127.0.0.1", "::ffff:7f00:1"},
                      LiteralCase{"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
                      LiteralCase{"1:2:3:4:5:6:7", nullptr},
                      LiteralCase{"1:2:3:4:5:6:7:8:9", nullptr},
                      LiteralCase{"1::2::3", nullptr}, LiteralCase{"12345::", nullptr},
                      LiteralCase{"::g", nullptr}, LiteralCase{"::1.2.3", nullptr},
                      LiteralCase{"::256.1.1.1", nullptr}, LiteralCase{"fe80::1%eth0", nullptr},
                      LiteralCase{"[::1", nullptr}, LiteralCase{"127.0.0.1", nullptr},
                      LiteralCase{"mail.example.com", nullptr}, LiteralCase{"", nullptr}));

TEST(LoopbackAddress, IsThisMachineOnly) {
  for (const char* local : {"127.0.0.1", "127.255.0.9", "::1", "[::1]", "0:0:0:0:0:0:0:1",
                            "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(IsLoopbackAddress(local)) << local;
  }
  for (const char* remote : {"128.0.0.1", "10.0.0.1", "0.0.0.0", "::", "::2", "::ffff:10.0.0.1",
                             "2001:db8::1", "localhost", "", "127.0.0"}) {
    EXPECT_FALSE(IsLoopbackAddress(remote)) << remote;
  }
}

}  // namespace
}  // namespace quillet
