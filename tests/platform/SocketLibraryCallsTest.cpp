// The socket library on its own, loaded from the build as the stack loads it.

#include "platform/socketlib/QlWinsock.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace {

// Loads the socket library as RTLD_NOW | RTLD_LOCAL, so every undefined symbol is resolved at load
// time and its exports stay out of the global namespace. Members initialise in declaration order,
// so module must stay the first field: each function-pointer field below calls Get, which reads
// it.
struct Library {
  void* module = dlopen(QUILLET_BIN_DIR "/libqlws2.so", RTLD_NOW | RTLD_LOCAL);

  template <typename Function>
  Function Get(const char* name) const {
    // Each export is named QLWS_EXPORT_PREFIX followed by the Winsock name. The temporary
    // std::string lives to the end of the full expression, so c_str() stays valid for dlsym. A
    // missing export yields a null pointer.
    return reinterpret_cast<Function>(dlsym(module, (std::string(QLWS_EXPORT_PREFIX) + name).c_str()));
  }

  decltype(&qlws_WSAStartup) startup = Get<decltype(&qlws_WSAStartup)>("WSAStartup");
  decltype(&qlws_WSACleanup) cleanup = Get<decltype(&qlws_WSACleanup)>("WSACleanup");
  decltype(&qlws_WSAGetLastError) lastError = Get<decltype(&qlws_WSAGetLastError)>("WSAGetLastError");
  decltype(&qlws_socket) socket = Get<decltype(&qlws_socket)>("socket");
  decltype(&qlws_send) send = Get<decltype(&qlws_send)>("send");
  decltype(&qlws_select) select = Get<decltype(&qlws_select)>("select");
  decltype(&qlws_closesocket) closesocket = Get<decltype(&qlws_closesocket)>("closesocket");
  decltype(&qlws_gethostbyname) gethostbyname = Get<decltype(&qlws_gethostbyname)>("gethostbyname");
  decltype(&qlws_SetHostResolver) setResolver =
      Get<decltype(&qlws_SetHostResolver)>("SetHostResolver");
  decltype(&qlws_getaddrinfo) getaddrinfo = Get<decltype(&qlws_getaddrinfo)>("getaddrinfo");
  decltype(&qlws_freeaddrinfo) freeaddrinfo = Get<decltype(&qlws_freeaddrinfo)>("freeaddrinfo");
  decltype(&qlws_SetAddressResolver) setAddressResolver =
      Get<decltype(&qlws_SetAddressResolver)>("SetAddressResolver");
};

// Built once, on first call, and never unloaded. Start-up state inside the library therefore
// carries from test to test, which is why every start-up must be matched by a cleanup.
const Library& TheLibrary() {
  static const Library library;
  return library;
}

class SocketLibraryCallsTest : public ::testing::Test {
 protected:
  // 0x0202 is the Winsock version word for 2.2. A failed load stops the test before any null
  // function pointer is called.
  void SetUp() override {
    ASSERT_NE(lib.module, nullptr) << dlerror();
    qlws_wsadata data{};
    ASSERT_EQ(lib.startup(0x0202, &data), 0);
  }
  // Balancing start-up here keeps the library unstarted between tests, which
  // CallsBeforeStartUpFailWithNotStarted needs in whatever order the tests run.
  void TearDown() override { lib.cleanup(); }

  const Library& lib = TheLibrary();
};

// No fixture here, so nothing has started the library: socket and cleanup both fail with
// NOTINITIALISED. Asking for version 1.1 is refused, so no cleanup is owed afterwards.
TEST(SocketLibraryStartUp, CallsBeforeStartUpFailWithNotStarted) {
  const Library& lib = TheLibrary();
  ASSERT_NE(lib.module, nullptr) << dlerror();
  EXPECT_EQ(lib.socket(QLWS_AF_INET, QLWS_SOCK_STREAM, 0), QLWS_INVALID_SOCKET);
  EXPECT_EQ(lib.lastError(), QLWSANOTINITIALISED);
  EXPECT_EQ(lib.cleanup(), QLWS_SOCKET_ERROR);
  EXPECT_EQ(lib.lastError(), QLWSANOTINITIALISED);
  qlws_wsadata data{};
  EXPECT_EQ(lib.startup(0x0101, &data), QLWSAVERNOTSUPPORTED);
}

// name labels the instance, result is what the scripted resolver returns, and error is the Winsock
// number gethostbyname must leave in lastError.
struct ResolverCase {
  const char* name;
  int32_t result;
  int32_t error;
};

// Shared by both scripted resolvers. Each test sets it before the lookup it drives.
std::atomic<int32_t> resolverResult{0};

// Returns the scripted number and writes no address, whatever the name or capacity.
int32_t ScriptedResolver(const char*, uint8_t (*)[4], int32_t) { return resolverResult.load(); }

class ResolverErrorTest : public SocketLibraryCallsTest,
                          public ::testing::WithParamInterface<ResolverCase> {};

// The previous resolver is saved and put back, so later tests do not inherit the script.
TEST_P(ResolverErrorTest, BecomesWinsockNumber) {
  resolverResult = GetParam().result;
  const qlws_host_resolver previous = lib.setResolver(&ScriptedResolver);
  EXPECT_EQ(lib.gethostbyname("mail.example.test"), nullptr);
  EXPECT_EQ(lib.lastError(), GetParam().error);
  lib.setResolver(previous);
}

// The resolver's EAI codes map to 11001 through 11004. A result of 0 (no addresses) is reported
// like EAI_NODATA, as 11004, and EAI_MEMORY as 10055. The lambda turns each name into the test's
// name.
INSTANTIATE_TEST_SUITE_P(Table, ResolverErrorTest,
                         ::testing::Values(ResolverCase{"NoName", EAI_NONAME, 11001},
                                           ResolverCase{"TryAgain", EAI_AGAIN, 11002},
                                           ResolverCase{"Fail", EAI_FAIL, 11003},
                                           ResolverCase{"NoData", EAI_NODATA, 11004},
                                           ResolverCase{"NoAddresses", 0, 11004},
                                           ResolverCase{"Memory", EAI_MEMORY, 10055}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both families in the resolver's order, or one family on request; the
// resolver's failures as the Winsock numbers gethostbyname gives.
int32_t TwoFamilies(const char*, qlws_resolved_address* addresses, int32_t capacity) {
  // Zero and the negative EAI codes pass straight through as the resolver's answer. Any positive
  // script yields the two fixed addresses, IPv6 first, and their count of 2. A buffer with room
  // for fewer than two is reported as EAI_MEMORY.
  const int32_t scripted = resolverResult.load();
  if (scripted <= 0) return scripted;
  if (capacity < 2) return EAI_MEMORY;
  addresses[0] = {QLWS_AF_INET6, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  addresses[1] = {QLWS_AF_INET, {192, 0, 2, 7}};
  return 2;
}

// Collects ai_family along the ai_next chain, and checks that each sockaddr's own family field
// agrees with it. A null chain gives an empty vector.
std::vector<int32_t> Families(const qlws_addrinfo* chain) {
  std::vector<int32_t> families;
  for (; chain != nullptr; chain = chain->ai_next) {
    EXPECT_EQ(chain->ai_addr->sa_family, chain->ai_family);
    families.push_back(chain->ai_family);
  }
  return families;
}

TEST_F(SocketLibraryCallsTest, GetAddrInfoGivesEveryAddressOfBothFamilies) {
  const qlws_address_resolver previous = lib.setAddressResolver(&TwoFamilies);
  resolverResult = 1;
  qlws_addrinfo* chain = nullptr;
  ASSERT_EQ(lib.getaddrinfo("dual.test", nullptr, nullptr, &chain), 0);
  EXPECT_EQ(Families(chain), (std::vector<int32_t>{QLWS_AF_INET6, QLWS_AF_INET}));
  const auto* first = reinterpret_cast<const qlws_sockaddr_in6*>(chain->ai_addr);
  EXPECT_EQ(first->sin6_addr[1], 0x01);
  EXPECT_EQ(reinterpret_cast<const qlws_sockaddr_in*>(chain->ai_next->ai_addr)->sin_addr[3], 7);
  lib.freeaddrinfo(chain);

  // Fields follow the addrinfo order (flags, family, socktype, protocol, addrlen, canonname, addr,
  // next), so only the family is set, to IPv4.
  const qlws_addrinfo onlyIPv4{0, QLWS_AF_INET, 0, 0, 0, nullptr, nullptr, nullptr};
  ASSERT_EQ(lib.getaddrinfo("dual.test", nullptr, &onlyIPv4, &chain), 0);
  EXPECT_EQ(Families(chain), std::vector<int32_t>{QLWS_AF_INET});
  lib.freeaddrinfo(chain);

  // A failure must return the same Winsock number it leaves in lastError, and must leave the chain
  // null.
  for (const auto& [result, error] : {std::pair{EAI_NONAME, 11001}, std::pair{EAI_AGAIN, 11002},
                                      std::pair{0, 11004}}) {
    resolverResult = result;
    EXPECT_EQ(lib.getaddrinfo("dual.test", nullptr, nullptr, &chain), error);
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(lib.lastError(), error);
  }
  // resolverResult is still 0 from the loop, which would give 11004 through the resolver. The
  // empty name is refused before any lookup.
  EXPECT_EQ(lib.getaddrinfo("", nullptr, nullptr, &chain), QLWSAHOST_NOT_FOUND);
  lib.setAddressResolver(previous);
}

TEST_F(SocketLibraryCallsTest, EmptyHostNameIsNotFoundWithoutLookUp) {
  // With the script at 1, a not-found error cannot come from the resolver's answer.
  resolverResult = 1;
  const qlws_host_resolver previous = lib.setResolver(&ScriptedResolver);
  EXPECT_EQ(lib.gethostbyname(""), nullptr);
  EXPECT_EQ(lib.lastError(), QLWSAHOST_NOT_FOUND);
  lib.setResolver(previous);
}

// Writing to a socket shut for writing raises SIGPIPE under POSIX defaults, which would kill the
// test process. The raw descriptor is passed directly as the library's socket handle.
TEST_F(SocketLibraryCallsTest, SendAfterShutdownFailsWithoutSignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::shutdown(pair[0], SHUT_WR);
  EXPECT_EQ(lib.send(pair[0], "x", 1, 0), QLWS_SOCKET_ERROR);  // no SIGPIPE ends the test
  EXPECT_EQ(lib.lastError(), QLWSAESHUTDOWN);
  ::close(pair[0]);
  ::close(pair[1]);
}

// A system fd_set is a bitmap limited to FD_SETSIZE descriptors. qlws_fd_set is a count plus a
// handle array, so kHighDescriptor (1500 where FD_SETSIZE is 1024) must still be usable. The soft
// file limit is raised to the hard one so dup2 can reach that number, and the test is skipped when
// the hard limit is too low.
TEST_F(SocketLibraryCallsTest, SelectWorksAboveTheSystemSetSize) {
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  constexpr int kHighDescriptor = FD_SETSIZE + 476;
  if (files.rlim_max <= static_cast<rlim_t>(kHighDescriptor)) GTEST_SKIP() << "too few files allowed";
  const rlimit saved = files;
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(::dup2(pair[0], kHighDescriptor), kHighDescriptor);
  qlws_fd_set readable{1, {kHighDescriptor}};
  const qlws_timeval none{0, 0};
  // A zero timeout polls once. Nothing is readable yet, so the result is 0 and the set comes back
  // emptied.
  EXPECT_EQ(lib.select(0, &readable, nullptr, nullptr, &none), 0);
  EXPECT_EQ(readable.fd_count, 0u);

  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  // Refilled because the previous select rewrote the set. The one-second timeout bounds the wait
  // for the byte just written.
  readable = {1, {kHighDescriptor}};
  const qlws_timeval second{1, 0};
  EXPECT_EQ(lib.select(0, &readable, nullptr, nullptr, &second), 1);
  ASSERT_EQ(readable.fd_count, 1u);
  EXPECT_EQ(readable.fd_array[0], kHighDescriptor);

  ::close(kHighDescriptor);
  ::close(pair[0]);
  ::close(pair[1]);
  setrlimit(RLIMIT_NOFILE, &saved);
}

// A negative microsecond timeout is rejected with EINVAL, both with a set given and with all three
// sets null.
TEST_F(SocketLibraryCallsTest, SelectRejectsBadArguments) {
  const qlws_socket_t s = lib.socket(QLWS_AF_INET, QLWS_SOCK_STREAM, 0);
  ASSERT_NE(s, QLWS_INVALID_SOCKET);
  qlws_fd_set readable{1, {s}};
  const qlws_timeval negative{0, -1000};
  EXPECT_EQ(lib.select(0, &readable, nullptr, nullptr, &negative), QLWS_SOCKET_ERROR);
  EXPECT_EQ(lib.lastError(), QLWSAEINVAL);
  EXPECT_EQ(lib.select(0, nullptr, nullptr, nullptr, &negative), QLWS_SOCKET_ERROR);
  EXPECT_EQ(lib.lastError(), QLWSAEINVAL);

  EXPECT_EQ(lib.closesocket(s), 0);
  // Refilled with the handle closed just above, which select must now report as not a socket.
  readable = {1, {s}};
  const qlws_timeval none{0, 0};
  EXPECT_EQ(lib.select(0, &readable, nullptr, nullptr, &none), QLWS_SOCKET_ERROR);
  EXPECT_EQ(lib.lastError(), QLWSAENOTSOCK);
}

}  // namespace
