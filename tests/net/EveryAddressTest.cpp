// Connecting to IPv6 literals and to every address of a name in turn. Names
// resolve through the socket library's replaceable resolver, never through
// the system's: "dual.test" is ::1 then 127.0.0.1, any other name unknown.

#include <gtest/gtest.h>
#include <netdb.h>

#include <cstring>
#include <string>
#include <vector>

#include "LoopbackPeer.h"
#include "net/IOHandlerSocket.h"
#include "net/SocketLibrary.h"
#include "net/Stack.h"
#include "platform/Errors.h"
#include "support/ScriptedServer.h"

namespace quillet {
namespace {

using testing::IPv6Loopback;
using testing::LoopbackListener;

int32_t DualResolver(const char* name, qlws_resolved_address* addresses, int32_t capacity) {
  if (std::strcmp(name, "dual.test") != 0 || capacity < 2) return EAI_NONAME;
  // Sixteen bytes, all zero but the last, which is 1: the IPv6 loopback ::1.
  addresses[0] = {QLWS_AF_INET6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  addresses[1] = {QLWS_AF_INET, {127, 0, 0, 1}};
  return 2;
}

class EveryAddress : public ::testing::Test {
 protected:
  // The resolver in place before the test is kept so TearDown can restore it; every status text is
  // recorded in order.
  void SetUp() override {
    previous_ = winsock::SetAddressResolver(&DualResolver);
    handler_.SetOnStatus([this](TQlComponent&, TQlStatus, const std::string& text) {
      statuses_.push_back(text);
    });
  }
  // Restores the resolver from before SetUp, including after a test that installed its own.
  void TearDown() override { winsock::SetAddressResolver(previous_); }

  // PrepareBinding runs before every connect, since tests connect again after CloseEndpoint.
  void Connect(const std::string& host, uint16_t port) {
    handler_.PrepareBinding();
    handler_.ConnectEndpoint(host, port, "", 0, 0, 0, 5000);
  }
  // The peer address of the socket the handler connected, in its canonical text.
  std::string RemoteIP() const { return handler_.SocketBinding()->RemoteIP(); }

  TQlIOHandlerSocket handler_;
  std::vector<std::string> statuses_;
  qlws_address_resolver previous_ = nullptr;
};

// The resolver's order is kept, IPv6 first. An unknown name raises EQlSocketError with the
// host-not-found text rather than returning an empty list.
TEST_F(EveryAddress, ANameResolvesToBothFamiliesInTheResolversOrder) {
  EXPECT_EQ(SocketStack().ResolveHostAddresses("dual.test"),
            (std::vector<std::string>{"::1", "127.0.0.1"}));
  try {
    SocketStack().ResolveHostAddresses("unknown.test");
    FAIL() << "an unknown name must raise";
  } catch (const EQlSocketError& error) {
    EXPECT_EQ(error.Message(), "Socket Error # 11001\r\nHost not found.");
  }
}

// The resolver installed here fails the test if called, so each literal must be parsed directly:
// brackets are removed, hex is lowered and a zero group compressed, and an IPv4 literal comes back
// as given.
TEST_F(EveryAddress, LiteralsNeedNoLookUp) {
  winsock::SetAddressResolver([](const char*, qlws_resolved_address*, int32_t) -> int32_t {
    ADD_FAILURE() << "a literal was looked up";
    return EAI_NONAME;
  });
  TQlStack& stack = SocketStack();
  EXPECT_EQ(stack.ResolveHostAddresses("[::1]"), std::vector<std::string>{"::1"});
  EXPECT_EQ(stack.ResolveHostAddresses("2001:DB8::0:1"), std::vector<std::string>{"2001:db8::1"});
  EXPECT_EQ(stack.ResolveHostAddresses("10.0.0.1"), std::vector<std::string>{"10.0.0.1"});
}

// A literal is connected without a "Resolving hostname" status, so only one status appears for
// either spelling.
TEST_F(EveryAddress, IPv6LiteralWithOrWithoutBracketsConnects) {
  if (!testing::IPv6LoopbackAvailable()) GTEST_SKIP() << "no ::1 on this machine";
  LoopbackListener listener(IPv6Loopback{});
  for (const char* host : {"::1", "[::1]"}) {
    statuses_.clear();
    Connect(host, listener.Port());
    EXPECT_TRUE(listener.Accept().Valid()) << host;
    EXPECT_EQ(RemoteIP(), "::1");
    EXPECT_EQ(handler_.SocketBinding()->IP(), "::1");
    EXPECT_EQ(statuses_, std::vector<std::string>{"Connecting to ::1."}) << host;
    handler_.CloseEndpoint();
  }
}

TEST_F(EveryAddress, TheFirstAddressThatListensIsReached) {
  if (!testing::IPv6LoopbackAvailable()) GTEST_SKIP() << "no ::1 on this machine";
  LoopbackListener onIPv4;
  Connect("dual.test", onIPv4.Port());
  EXPECT_TRUE(onIPv4.Accept().Valid());
  EXPECT_EQ(RemoteIP(), "127.0.0.1");
  EXPECT_EQ(statuses_, (std::vector<std::string>{"Resolving hostname dual.test.", "Connecting to ::1.",
                                                  "Connecting to 127.0.0.1."}));
  handler_.CloseEndpoint();

  LoopbackListener onIPv6(IPv6Loopback{});
  statuses_.clear();
  Connect("dual.test", onIPv6.Port());
  EXPECT_TRUE(onIPv6.Accept().Valid());
  EXPECT_EQ(RemoteIP(), "::1");
  EXPECT_EQ(statuses_.size(), 2u);
}

// Both addresses refuse; the error raised is the last attempt's, made to 127.0.0.1.
TEST_F(EveryAddress, WhenNoAddressAnswersTheLastErrorIsReported) {
  if (!testing::IPv6LoopbackAvailable()) GTEST_SKIP() << "no ::1 on this machine";
  const uint16_t closedPort = testing::UnusedLoopbackPort();
  try {
    Connect("dual.test", closedPort);
    FAIL() << "a refused connect must raise";
  } catch (const EQlSocketError& error) {
    EXPECT_EQ(error.Message(), "Socket Error # 10061\r\nConnection refused.");
  }
  EXPECT_EQ(statuses_.back(), "Connecting to 127.0.0.1.");
}

// After Abort the name is still resolved, but no address is tried before the error is raised.
TEST_F(EveryAddress, AnAbortStopsTheRound) {
  handler_.Abort();
  EXPECT_THROW(Connect("dual.test", testing::UnusedLoopbackPort()), EQlSocketError);
  EXPECT_EQ(statuses_, std::vector<std::string>{"Resolving hostname dual.test."});
}

}  // namespace
}  // namespace quillet
