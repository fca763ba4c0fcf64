// The socket library: Winsock 2 calls over POSIX sockets. Every call that
// fails records a Winsock error number in the calling thread's last error.

#include "platform/socketlib/QlWinsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <new>
#include <vector>

namespace {

// Kept per thread, so a failure on one thread never changes the code another thread reads through
// qlws_WSAGetLastError.
thread_local int32_t lastError = 0;
// The number of successful qlws_WSAStartup calls not yet matched by qlws_WSACleanup. Calls that
// check Started fail with QLWSANOTINITIALISED while it is zero.
std::atomic<int32_t> startCount{0};

// Some errno values share one Winsock code, for example EPERM and EACCES, or EPIPE and ESHUTDOWN.
// Any errno not listed becomes QLWSASYSCALLFAILURE.
int32_t WinsockErrorOfErrno(int error) {
  switch (error) {
    case EINTR: return QLWSAEINTR;
    case EBADF: return QLWSAEBADF;
    case EACCES:
    case EPERM: return QLWSAEACCES;
    case EFAULT: return QLWSAEFAULT;
    case EINVAL: return QLWSAEINVAL;
    case EMFILE:
    case ENFILE: return QLWSAEMFILE;
    case EAGAIN: return QLWSAEWOULDBLOCK;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return QLWSAEWOULDBLOCK;
#endif
    case EINPROGRESS: return QLWSAEINPROGRESS;
    case EALREADY: return QLWSAEALREADY;
    case ENOTSOCK: return QLWSAENOTSOCK;
    case EDESTADDRREQ: return QLWSAEDESTADDRREQ;
    case EMSGSIZE: return QLWSAEMSGSIZE;
    case EPROTOTYPE: return QLWSAEPROTOTYPE;
    case ENOPROTOOPT: return QLWSAENOPROTOOPT;
    case EPROTONOSUPPORT: return QLWSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return QLWSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return QLWSAEOPNOTSUPP;
    case EPFNOSUPPORT: return QLWSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return QLWSAEAFNOSUPPORT;
    case EADDRINUSE: return QLWSAEADDRINUSE;
    case EADDRNOTAVAIL: return QLWSAEADDRNOTAVAIL;
    case ENETDOWN: return QLWSAENETDOWN;
    case ENETUNREACH: return QLWSAENETUNREACH;
    case ENETRESET: return QLWSAENETRESET;
    case ECONNABORTED: return QLWSAECONNABORTED;
    case ECONNRESET: return QLWSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return QLWSAENOBUFS;
    case EISCONN: return QLWSAEISCONN;
    case ENOTCONN: return QLWSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN: return QLWSAESHUTDOWN;
    case ETOOMANYREFS: return QLWSAETOOMANYREFS;
    case ETIMEDOUT: return QLWSAETIMEDOUT;
    case ECONNREFUSED: return QLWSAECONNREFUSED;
    case ELOOP: return QLWSAELOOP;
    case ENAMETOOLONG: return QLWSAENAMETOOLONG;
    case EHOSTDOWN: return QLWSAEHOSTDOWN;
    case EHOSTUNREACH: return QLWSAEHOSTUNREACH;
    case ENOTEMPTY: return QLWSAENOTEMPTY;
    default: return QLWSASYSCALLFAILURE;
  }
}

// The caller must read errno right after the resolver returns and pass it here. Only EAI_SYSTEM
// uses it.
int32_t WinsockErrorOfResolver(int code, int savedErrno) {
  switch (code) {
    case EAI_NONAME: return QLWSAHOST_NOT_FOUND;
    case EAI_AGAIN: return QLWSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return QLWSANO_DATA;
    case EAI_MEMORY: return QLWSAENOBUFS;
    case EAI_SYSTEM: return WinsockErrorOfErrno(savedErrno);
    default: return QLWSANO_RECOVERY;
  }
}

// Returning QLWS_SOCKET_ERROR lets callers record the error and give the failure result in one
// return statement.
int32_t Fail(int32_t error) {
  lastError = error;
  return QLWS_SOCKET_ERROR;
}

int32_t FailWithErrno() { return Fail(WinsockErrorOfErrno(errno)); }

bool Started() {
  if (startCount.load() > 0) return true;
  lastError = QLWSANOTINITIALISED;
  return false;
}

// ---- addresses ----

int SystemFamily(int32_t family) {
  // Any other family gives -1, which qlws_socket turns into QLWSAEAFNOSUPPORT.
  return family == QLWS_AF_INET ? AF_INET : family == QLWS_AF_INET6 ? AF_INET6 : -1;
}

// The system's address for ours; the size is 0 (and the error recorded) when
// it cannot be converted.
socklen_t ToSystemAddress(const qlws_sockaddr* name, int32_t length, sockaddr_storage& out) {
  // The output is zeroed first, so fields not copied below, such as padding, are zero. The length
  // is checked against the size of the family field before that field is read.
  out = sockaddr_storage{};
  if (name == nullptr || length < static_cast<int32_t>(sizeof(int16_t))) {
    Fail(QLWSAEFAULT);
    return 0;
  }
  if (name->sa_family == QLWS_AF_INET) {
    // The comma expression records the error and still returns size 0, which callers treat as
    // failure. The port is copied as given, still in network byte order.
    if (length < static_cast<int32_t>(sizeof(qlws_sockaddr_in))) return Fail(QLWSAEFAULT), 0;
    const auto* in = reinterpret_cast<const qlws_sockaddr_in*>(name);
    auto& address = reinterpret_cast<sockaddr_in&>(out);
    address.sin_family = AF_INET;
    address.sin_port = in->sin_port;
    std::memcpy(&address.sin_addr, in->sin_addr, 4);
    return sizeof(sockaddr_in);
  }
  if (name->sa_family == QLWS_AF_INET6) {
    if (length < static_cast<int32_t>(sizeof(qlws_sockaddr_in6))) return Fail(QLWSAEFAULT), 0;
    const auto* in = reinterpret_cast<const qlws_sockaddr_in6*>(name);
    auto& address = reinterpret_cast<sockaddr_in6&>(out);
    address.sin6_family = AF_INET6;
    address.sin6_port = in->sin6_port;
    address.sin6_flowinfo = in->sin6_flowinfo;
    std::memcpy(&address.sin6_addr, in->sin6_addr, 16);
    address.sin6_scope_id = in->sin6_scope_id;
    return sizeof(sockaddr_in6);
  }
  Fail(QLWSAEAFNOSUPPORT);
  return 0;
}

// *length works both ways: on entry it is the caller's buffer size, and on success it becomes the
// bytes written. The address is built in a local value and copied with memcpy, so the caller's
// buffer needs no particular alignment.
int32_t FromSystemAddress(const sockaddr_storage& in, qlws_sockaddr* name, int32_t* length) {
  if (name == nullptr || length == nullptr) return Fail(QLWSAEFAULT);
  if (in.ss_family == AF_INET) {
    if (*length < static_cast<int32_t>(sizeof(qlws_sockaddr_in))) return Fail(QLWSAEFAULT);
    const auto& address = reinterpret_cast<const sockaddr_in&>(in);
    qlws_sockaddr_in out{};
    out.sin_family = QLWS_AF_INET;
    out.sin_port = address.sin_port;
    std::memcpy(out.sin_addr, &address.sin_addr, 4);
    std::memcpy(name, &out, sizeof(out));
    *length = sizeof(out);
    return 0;
  }
  if (in.ss_family == AF_INET6) {
    if (*length < static_cast<int32_t>(sizeof(qlws_sockaddr_in6))) return Fail(QLWSAEFAULT);
    const auto& address = reinterpret_cast<const sockaddr_in6&>(in);
    qlws_sockaddr_in6 out{};
    out.sin6_family = QLWS_AF_INET6;
    out.sin6_port = address.sin6_port;
    out.sin6_flowinfo = address.sin6_flowinfo;
    std::memcpy(out.sin6_addr, &address.sin6_addr, 16);
    out.sin6_scope_id = address.sin6_scope_id;
    std::memcpy(name, &out, sizeof(out));
    *length = sizeof(out);
    return 0;
  }
  return Fail(QLWSAEAFNOSUPPORT);
}

template <typename Call>
int32_t QueryAddress(qlws_socket_t s, qlws_sockaddr* name, int32_t* length, Call call) {
  // The size starts as the whole storage so that the call can return either family.
  // FromSystemAddress then converts the result and checks the caller's buffer size.
  if (!Started()) return QLWS_SOCKET_ERROR;
  sockaddr_storage address{};
  socklen_t size = sizeof(address);
  if (call(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) return FailWithErrno();
  return FromSystemAddress(address, name, length);
}

// ---- socket options ----

struct SystemOption {
  int level;
  int option;
};

// Only these level and option pairs are supported. Any other pair returns false, which both option
// calls report as QLWSAENOPROTOOPT.
bool ToSystemOption(int32_t level, int32_t option, SystemOption& out) {
  if (level == QLWS_IPPROTO_TCP && option == QLWS_TCP_NODELAY) {
    out = {IPPROTO_TCP, TCP_NODELAY};
    return true;
  }
  if (level == QLWS_IPPROTO_TCP && option == QLWS_TCP_CORK) {
    out = {IPPROTO_TCP, TCP_CORK};
    return true;
  }
  if (level != QLWS_SOL_SOCKET) return false;
  switch (option) {
    case QLWS_SO_REUSEADDR: out = {SOL_SOCKET, SO_REUSEADDR}; return true;
    case QLWS_SO_KEEPALIVE: out = {SOL_SOCKET, SO_KEEPALIVE}; return true;
    case QLWS_SO_SNDBUF: out = {SOL_SOCKET, SO_SNDBUF}; return true;
    case QLWS_SO_RCVBUF: out = {SOL_SOCKET, SO_RCVBUF}; return true;
    case QLWS_SO_ERROR: out = {SOL_SOCKET, SO_ERROR}; return true;
    case QLWS_SO_SNDTIMEO: out = {SOL_SOCKET, SO_SNDTIMEO}; return true;
    default: return false;
  }
}

// ---- select over poll (poll has no descriptor-number limit) ----

constexpr short kReadEvents = POLLIN | POLLHUP | POLLERR;
constexpr short kWriteEvents = POLLOUT | POLLHUP | POLLERR;
// POLLPRI is out-of-band data, which is what the failed set watches for, together with errors.
constexpr short kFailEvents = POLLPRI | POLLERR;

struct WatchedSet {
  qlws_fd_set* set;
  short events;
};

// A null limit means wait without end (-1). Microseconds are rounded up to whole milliseconds, so
// {0, 1500} gives 2 and {0, 1} gives 1. The sum is capped at INT_MAX.
int PollLimitMs(const qlws_timeval* limit, bool& invalid) {
  invalid = false;
  if (limit == nullptr) return -1;
  if (limit->tv_sec < 0 || limit->tv_usec < 0) {
    invalid = true;
    return 0;
  }
  const int64_t ms = int64_t{limit->tv_sec} * 1000 + (int64_t{limit->tv_usec} + 999) / 1000;
  return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

// poll, resumed with the time still left when a signal interrupts it.
int PollWithoutInterruption(std::vector<pollfd>& fds, int limitMs) {
  using Clock = std::chrono::steady_clock;
  // The deadline is only used when limitMs is 0 or more. For -1 every retry simply waits without
  // end again.
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
  int wait = limitMs;
  for (;;) {
    const int ready = poll(fds.data(), fds.size(), wait);
    // The result is the poll result: the number of ready descriptors, 0 when time ran out, or -1
    // with errno set for any failure other than EINTR.
    if (ready >= 0 || errno != EINTR) return ready;
    if (limitMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Once the deadline has passed, 0 makes the retried poll a check that does not wait.
      wait = static_cast<int>(std::max<int64_t>(left.count(), 0));
    }
  }
}

// ---- name resolution ----

// The addresses getaddrinfo gives for the name, of the family asked for
// (AF_UNSPEC: both), in its order: their count, or a negative EAI code.
int32_t SystemLookup(const char* name, int family, int flags, qlws_resolved_address* addresses,
                     int32_t capacity) {
  // The SOCK_STREAM hint makes getaddrinfo list each address once, instead of once for every
  // socket type. Entries of any other family are skipped without being counted.
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  const int code = getaddrinfo(name, nullptr, &hints, &found);
  // A positive code is negated, so a failure never looks like an address count.
  if (code != 0) return code > 0 ? -code : code;
  int32_t count = 0;
  for (addrinfo* item = found; item != nullptr && count < capacity; item = item->ai_next) {
    if (item->ai_family == AF_INET) {
      addresses[count] = {QLWS_AF_INET, {}};
      // The slot is filled before count is incremented, so the memcpy writes the entry just set
      // up.
      std::memcpy(addresses[count++].bytes, &reinterpret_cast<sockaddr_in*>(item->ai_addr)->sin_addr, 4);
    } else if (item->ai_family == AF_INET6) {
      addresses[count] = {QLWS_AF_INET6, {}};
      std::memcpy(addresses[count++].bytes, &reinterpret_cast<sockaddr_in6*>(item->ai_addr)->sin6_addr, 16);
    }
  }
  freeaddrinfo(found);
  // A name whose entries were all of other families is reported as having no data rather than as
  // zero addresses.
  return count > 0 ? count : EAI_NODATA;
}

int32_t SystemResolver(const char* name, uint8_t (*addresses)[4], int32_t capacity) {
  // A negative capacity becomes an empty vector. A failure code is negative, so the copy loop
  // below then does not run.
  std::vector<qlws_resolved_address> found(static_cast<size_t>(std::max<int32_t>(capacity, 0)));
  const int32_t count = SystemLookup(name, AF_INET, 0, found.data(), capacity);
  for (int32_t i = 0; i < count; ++i) std::memcpy(addresses[i], found[i].bytes, 4);
  return count;
}

int32_t SystemAddressResolver(const char* name, qlws_resolved_address* addresses, int32_t capacity) {
  // AI_ADDRCONFIG limits the answers to families that have an address configured on this machine.
  return SystemLookup(name, AF_UNSPEC, AI_ADDRCONFIG, addresses, capacity);
}

// Atomic so that a replacement can be installed while other threads resolve names. Null means no
// replacement is set.
std::atomic<qlws_host_resolver> hostResolver{nullptr};
std::atomic<qlws_address_resolver> addressResolver{nullptr};

// The IPv4 resolver of SetHostResolver, as an address resolver.
int32_t HostResolverAddresses(const char* name, qlws_resolved_address* addresses, int32_t capacity) {
  // At most 16 addresses are asked for, to fit this array. Each one is turned into an IPv4 entry
  // of the address-resolver form.
  uint8_t found[16][4] = {};
  const int32_t count = hostResolver.load()(name, found, std::min<int32_t>(capacity, 16));
  for (int32_t i = 0; i < count; ++i) {
    addresses[i] = {QLWS_AF_INET, {}};
    std::memcpy(addresses[i].bytes, found[i], 4);
  }
  return count;
}

qlws_address_resolver CurrentAddressResolver() {
  // Order of choice: an address resolver that has been set wins. Otherwise a host resolver that
  // has been set also serves qlws_getaddrinfo, with IPv4 only. Otherwise the system lookup is
  // used.
  if (const qlws_address_resolver replaced = addressResolver.load()) return replaced;
  return hostResolver.load() != nullptr ? HostResolverAddresses : SystemAddressResolver;
}

// One link of a getaddrinfo chain with its address, freed as one block.
struct AddressLink {
  // info must stay the first member: the chain hands out &info, and FreeAddressChain deletes that
  // pointer as the whole link.
  qlws_addrinfo info;
  qlws_sockaddr_storage address;
};

qlws_addrinfo* NewAddressLink(const qlws_resolved_address& found) {
  // nothrow turns running out of memory into null, which qlws_getaddrinfo reports as QLWSAENOBUFS
  // after freeing the links it has already built.
  auto* link = new (std::nothrow) AddressLink{};
  if (link == nullptr) return nullptr;
  link->info.ai_family = found.family;
  link->info.ai_socktype = QLWS_SOCK_STREAM;
  link->info.ai_addr = reinterpret_cast<qlws_sockaddr*>(&link->address);
  if (found.family == QLWS_AF_INET) {
    auto* in = reinterpret_cast<qlws_sockaddr_in*>(&link->address);
    in->sin_family = QLWS_AF_INET;
    std::memcpy(in->sin_addr, found.bytes, 4);
    link->info.ai_addrlen = sizeof(qlws_sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<qlws_sockaddr_in6*>(&link->address);
    in6->sin6_family = QLWS_AF_INET6;
    std::memcpy(in6->sin6_addr, found.bytes, 16);
    link->info.ai_addrlen = sizeof(qlws_sockaddr_in6);
  }
  return &link->info;
}

void FreeAddressChain(qlws_addrinfo* info) {
  while (info != nullptr) {
    qlws_addrinfo* next = info->ai_next;
    delete reinterpret_cast<AddressLink*>(info);  // info is the link's first member
    info = next;
  }
}

constexpr int32_t kMaxHostAddresses = 16;

// The per-thread result of gethostbyname, valid until the thread's next call.
// Trivially destructible, so the library stays unloadable after a lookup.
struct HostRecord {
  char name[256];
  uint8_t addresses[kMaxHostAddresses][4]{};
  // One slot more than the addresses, so the list always ends with a null pointer.
  char* addressList[kMaxHostAddresses + 1]{};
  char* aliases[1]{};
  qlws_hostent entry{};
};
// Each thread has its own record, so a lookup on one thread never overwrites the result another
// thread is reading.
thread_local HostRecord hostRecord;

}  // namespace

extern "C" {

QLWS_API int32_t qlws_WSAStartup(uint16_t version, qlws_wsadata* data) {
  // Errors here are returned directly, not stored as the last error. Each success must be matched
  // by one qlws_WSACleanup call.
  if (data == nullptr) return QLWSAEFAULT;
  if ((version & 0xFF) < 2) return QLWSAVERNOTSUPPORTED;
  *data = qlws_wsadata{};
  data->wVersion = 0x0202;
  data->wHighVersion = 0x0202;
  std::strcpy(data->szDescription, "Quillet sockets over POSIX");
  std::strcpy(data->szSystemStatus, "Running");
  startCount.fetch_add(1);
  return 0;
}

QLWS_API int32_t qlws_WSACleanup(void) {
  // When compare_exchange_weak fails, it reloads the current value into count. The loop therefore
  // ends when a decrement succeeds or when count is seen at 0, so racing cleanups never push the
  // counter below zero.
  int32_t count = startCount.load();
  while (count > 0 && !startCount.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0 ? 0 : Fail(QLWSANOTINITIALISED);
}

QLWS_API int32_t qlws_WSAGetLastError(void) { return lastError; }

QLWS_API void qlws_WSASetLastError(int32_t error) { lastError = error; }

QLWS_API qlws_socket_t qlws_socket(int32_t family, int32_t type, int32_t protocol) {
  if (!Started()) return QLWS_INVALID_SOCKET;
  const int systemFamily = SystemFamily(family);
  if (systemFamily < 0) return Fail(QLWSAEAFNOSUPPORT);
  int systemType = 0;
  if (type == QLWS_SOCK_STREAM) {
    systemType = SOCK_STREAM;
  } else if (type == QLWS_SOCK_DGRAM) {
    systemType = SOCK_DGRAM;
  } else {
    return Fail(QLWSAESOCKTNOSUPPORT);
  }
  // SOCK_CLOEXEC keeps the socket from passing into programs started with exec. The socket handle
  // is the descriptor number itself.
  const int s = ::socket(systemFamily, systemType | SOCK_CLOEXEC, protocol);
  return s < 0 ? FailWithErrno() : s;
}

QLWS_API int32_t qlws_bind(qlws_socket_t s, const qlws_sockaddr* name, int32_t length) {
  if (!Started()) return QLWS_SOCKET_ERROR;
  sockaddr_storage address{};
  const socklen_t size = ToSystemAddress(name, length, address);
  if (size == 0) return QLWS_SOCKET_ERROR;
  return ::bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 ? 0 : FailWithErrno();
}

QLWS_API int32_t qlws_connect(qlws_socket_t s, const qlws_sockaddr* name, int32_t length) {
  if (!Started()) return QLWS_SOCKET_ERROR;
  sockaddr_storage address{};
  const socklen_t size = ToSystemAddress(name, length, address);
  if (size == 0) return QLWS_SOCKET_ERROR;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), size) == 0) return 0;
  // Example: a signal during a blocking connect gives EINTR, while the connection attempt goes on.
  // The code waits until the socket is writable, then reads SO_ERROR for the real outcome.
  if (errno != EINTR) return FailWithErrno();
  // An interrupted blocking connect goes on in the background: wait for its end.
  std::vector<pollfd> fds{{s, POLLOUT, 0}};
  if (PollWithoutInterruption(fds, -1) < 0) return FailWithErrno();
  int error = 0;
  socklen_t errorSize = sizeof(error);
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &errorSize) != 0) return FailWithErrno();
  return error == 0 ? 0 : Fail(WinsockErrorOfErrno(error));
}

QLWS_API int32_t qlws_getsockname(qlws_socket_t s, qlws_sockaddr* name, int32_t* length) {
  return QueryAddress(s, name, length, ::getsockname);
}

QLWS_API int32_t qlws_getpeername(qlws_socket_t s, qlws_sockaddr* name, int32_t* length) {
  return QueryAddress(s, name, length, ::getpeername);
}

QLWS_API int32_t qlws_send(qlws_socket_t s, const void* buffer, int32_t length, int32_t flags) {
  if (!Started()) return QLWS_SOCKET_ERROR;
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(QLWSAEFAULT);
  // MSG_NOSIGNAL makes writing to a closed connection fail with EPIPE, reported as QLWSAESHUTDOWN,
  // instead of raising SIGPIPE in the process.
  const int systemFlags = MSG_NOSIGNAL | ((flags & QLWS_MSG_OOB) ? MSG_OOB : 0);
  for (;;) {
    const ssize_t sent = ::send(s, buffer, static_cast<size_t>(length), systemFlags);
    // This may be fewer bytes than asked for, and the caller must send the rest. An interrupted
    // send is retried below.
    if (sent >= 0) return static_cast<int32_t>(sent);
    // On a blocking socket "would block" means the send time limit ran out.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && (::fcntl(s, F_GETFL) & O_NONBLOCK) == 0) {
      return Fail(QLWSAETIMEDOUT);
    }
    if (errno != EINTR) return FailWithErrno();
  }
}

QLWS_API int32_t qlws_recv(qlws_socket_t s, void* buffer, int32_t length, int32_t flags) {
  if (!Started()) return QLWS_SOCKET_ERROR;
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(QLWSAEFAULT);
  const int systemFlags =
      ((flags & QLWS_MSG_OOB) ? MSG_OOB : 0) | ((flags & QLWS_MSG_PEEK) ? MSG_PEEK : 0);
  for (;;) {
    const ssize_t received = ::recv(s, buffer, static_cast<size_t>(length), systemFlags);
    // 0 means the peer has closed its side of the connection.
    if (received >= 0) return static_cast<int32_t>(received);
    if (errno != EINTR) return FailWithErrno();
  }
}

// The first argument is ignored. Descriptors from the three sets go into one pollfd list, in the
// order readable, writable, failed, so a socket in two sets appears twice. Afterwards each set is
// shrunk in place to its ready sockets, and the result counts one per set entry. Example: readable
// {5,7} and writable {7}, with 7 ready both ways, leave readable {7} and writable {7}, and the
// result is 2.
QLWS_API int32_t qlws_select(int32_t, qlws_fd_set* readable, qlws_fd_set* writable,
                             qlws_fd_set* failed, const qlws_timeval* limit) {
  if (!Started()) return QLWS_SOCKET_ERROR;
  const WatchedSet sets[] = {{readable, kReadEvents}, {writable, kWriteEvents}, {failed, kFailEvents}};
  std::vector<pollfd> fds;
  for (const WatchedSet& watched : sets) {
    if (watched.set == nullptr) continue;
    // fd_count is checked before fd_array is indexed, so an oversized count is never read past the
    // array.
    if (watched.set->fd_count > QLWS_FD_SETSIZE) return Fail(QLWSAEINVAL);
    for (uint32_t i = 0; i < watched.set->fd_count; ++i) {
      if (watched.set->fd_array[i] < 0) return Fail(QLWSAENOTSOCK);
      fds.push_back({watched.set->fd_array[i], watched.events, 0});
    }
  }
  bool invalid = false;
  const int limitMs = PollLimitMs(limit, invalid);
  // Neither an empty watch nor a negative time limit reaches poll.
  if (fds.empty() || invalid) return Fail(QLWSAEINVAL);
  if (PollWithoutInterruption(fds, limitMs) < 0) return FailWithErrno();
  for (const pollfd& fd : fds) {
    // POLLNVAL marks a descriptor that is not open. The whole call fails instead of reporting that
    // socket as ready.
    if (fd.revents & POLLNVAL) return Fail(QLWSAENOTSOCK);
  }
  int32_t ready = 0;
  size_t next = 0;
  for (const WatchedSet& watched : sets) {
    if (watched.set == nullptr) continue;
    const uint32_t count = watched.set->fd_count;
    watched.set->fd_count = 0;
    // next walks the pollfd list in the same order in which it was filled, so fds[next] always
    // belongs to entry i of this set.
    for (uint32_t i = 0; i < count; ++i, ++next) {
      if (fds[next].revents & watched.events) {
        watched.set->fd_array[watched.set->fd_count++] = fds[next].fd;
        ++ready;
      }
    }
  }
  return ready;
}

QLWS_API int32_t qlws_shutdown(qlws_socket_t s, int32_t how) {
  if (!Started()) return QLWS_SOCKET_ERROR;
  // how is used directly as the index, so the table order follows the QLWS_SD values from receive
  // to both.
  static constexpr int kHows[] = {SHUT_RD, SHUT_WR, SHUT_RDWR};
  if (how < QLWS_SD_RECEIVE || how > QLWS_SD_BOTH) return Fail(QLWSAEINVAL);
  return ::shutdown(s, kHows[how]) == 0 ? 0 : FailWithErrno();
}

QLWS_API int32_t qlws_closesocket(qlws_socket_t s) {
  if (!Started()) return QLWS_SOCKET_ERROR;
  if (s < 0) return Fail(QLWSAENOTSOCK);
  // Linux releases the descriptor even when close reports EINTR: never retry.
  return ::close(s) == 0 || errno == EINTR ? 0 : FailWithErrno();
}

QLWS_API int32_t qlws_setsockopt(qlws_socket_t s, int32_t level, int32_t option, const void* value,
                                 int32_t length) {
  if (!Started()) return QLWS_SOCKET_ERROR;
  SystemOption system{};
  // SO_ERROR can only be read, so setting it is refused like an unknown option.
  if (!ToSystemOption(level, option, system) || option == QLWS_SO_ERROR) {
    return Fail(QLWSAENOPROTOOPT);
  }
  // The value is read with memcpy, so the caller's buffer may be unaligned.
  if (value == nullptr || length < static_cast<int32_t>(sizeof(int32_t))) return Fail(QLWSAEFAULT);
  int32_t flag = 0;
  std::memcpy(&flag, value, sizeof(flag));
  if (option == QLWS_SO_SNDTIMEO && level == QLWS_SOL_SOCKET) {
    // Here the value is milliseconds, split into a timeval: 2500 gives {2, 500000}. qlws_send then
    // reports a send that hits this limit as QLWSAETIMEDOUT.
    const timeval limit{flag / 1000, (flag % 1000) * 1000};
    return ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) == 0 ? 0
                                                                                : FailWithErrno();
  }
  const int systemValue = flag;
  return ::setsockopt(s, system.level, system.option, &systemValue, sizeof(systemValue)) == 0
             ? 0
             : FailWithErrno();
}

QLWS_API int32_t qlws_getsockopt(qlws_socket_t s, int32_t level, int32_t option, void* value,
                                 int32_t* length) {
  if (!Started()) return QLWS_SOCKET_ERROR;
  SystemOption system{};
  if (!ToSystemOption(level, option, system)) return Fail(QLWSAENOPROTOOPT);
  if (value == nullptr || length == nullptr || *length < static_cast<int32_t>(sizeof(int32_t))) {
    return Fail(QLWSAEFAULT);
  }
  int systemValue = 0;
  socklen_t size = sizeof(systemValue);
  if (::getsockopt(s, system.level, system.option, &systemValue, &size) != 0) return FailWithErrno();
  int32_t result = systemValue;
  // A pending error from SO_ERROR is an errno value and is translated to a Winsock code. 0,
  // meaning no error, is left as it is.
  if (option == QLWS_SO_ERROR && level == QLWS_SOL_SOCKET && result != 0) {
    result = WinsockErrorOfErrno(result);
  }
  std::memcpy(value, &result, sizeof(result));
  *length = sizeof(result);
  return 0;
}

QLWS_API int32_t qlws_ioctlsocket(qlws_socket_t s, int32_t command, uint32_t* argument) {
  if (!Started()) return QLWS_SOCKET_ERROR;
  // Only FIONBIO is supported: a nonzero argument makes the socket nonblocking, and zero makes it
  // blocking again. The other file status flags are kept.
  if (command != QLWS_FIONBIO) return Fail(QLWSAEINVAL);
  if (argument == nullptr) return Fail(QLWSAEFAULT);
  const int flags = fcntl(s, F_GETFL);
  if (flags < 0) return FailWithErrno();
  const int wanted = *argument != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(s, F_SETFL, wanted) == 0 ? 0 : FailWithErrno();
}

QLWS_API uint16_t qlws_htons(uint16_t value) { return htons(value); }

QLWS_API uint16_t qlws_ntohs(uint16_t value) { return ntohs(value); }

QLWS_API qlws_hostent* qlws_gethostbyname(const char* name) {
  if (!Started()) return nullptr;
  if (name == nullptr || *name == '\0') {
    Fail(QLWSAHOST_NOT_FOUND);
    return nullptr;
  }
  HostRecord& record = hostRecord;
  const qlws_host_resolver replaced = hostResolver.load();
  // errno is cleared first, so an EAI_SYSTEM result reads only an errno set during this lookup. A
  // count of 0 is treated as no data.
  errno = 0;
  // The returned entry points into this thread's record. It stays valid until the same thread
  // calls again, and it holds only IPv4 addresses and no aliases.
  const int32_t count = (replaced != nullptr ? replaced : SystemResolver)(
      name, record.addresses, kMaxHostAddresses);
  if (count <= 0) {
    Fail(WinsockErrorOfResolver(count == 0 ? EAI_NODATA : count, errno));
    return nullptr;
  }
  // A name longer than 255 bytes is cut short and always ends in NUL.
  std::strncpy(record.name, name, sizeof(record.name) - 1);
  record.name[sizeof(record.name) - 1] = '\0';
  // All 17 slots are written. Slots from the address count onward are null, which ends the list.
  // The min keeps a resolver that reports more than 16 addresses from listing slots it never
  // filled.
  for (int32_t i = 0; i <= kMaxHostAddresses; ++i) {
    record.addressList[i] =
        i < std::min(count, kMaxHostAddresses) ? reinterpret_cast<char*>(record.addresses[i]) : nullptr;
  }
  record.aliases[0] = nullptr;
  record.entry = qlws_hostent{record.name, record.aliases, QLWS_AF_INET, 4, record.addressList};
  return &record.entry;
}

QLWS_API int32_t qlws_gethostname(char* name, int32_t length) {
  if (!Started()) return QLWS_SOCKET_ERROR;
  if (name == nullptr || length <= 0) return Fail(QLWSAEFAULT);
  if (::gethostname(name, static_cast<size_t>(length)) != 0) {
    // A name too long for the caller's buffer is reported as QLWSAEFAULT.
    return Fail(errno == ENAMETOOLONG ? QLWSAEFAULT : WinsockErrorOfErrno(errno));
  }
  // The last byte is forced to NUL, because a truncated host name may come back without a
  // terminator.
  name[length - 1] = '\0';
  return 0;
}

// The service argument is ignored, and every link has port 0. Errors are returned as the result
// and also stored as the last error. Links follow the resolver's order, filtered by the hint's
// family. Example: if the resolver gives [IPv6, IPv4] and the hint asks for IPv4 only, the result
// is one IPv4 link.
QLWS_API int32_t qlws_getaddrinfo(const char* node, const char*, const qlws_addrinfo* hints,
                                  qlws_addrinfo** result) {
  if (!Started()) return QLWSANOTINITIALISED;
  if (result == nullptr) return lastError = QLWSAEFAULT;
  *result = nullptr;
  if (node == nullptr || *node == '\0') return lastError = QLWSAHOST_NOT_FOUND;
  const int32_t wanted = hints != nullptr ? hints->ai_family : QLWS_AF_UNSPEC;
  qlws_resolved_address found[kMaxHostAddresses] = {};
  errno = 0;
  const int32_t count = CurrentAddressResolver()(node, found, kMaxHostAddresses);
  if (count <= 0) return lastError = WinsockErrorOfResolver(count == 0 ? EAI_NODATA : count, errno);
  // tail always points at the next field to fill in, so each link is appended without walking the
  // chain again.
  qlws_addrinfo** tail = result;
  for (int32_t i = 0; i < std::min(count, kMaxHostAddresses); ++i) {
    if (found[i].family != QLWS_AF_INET && found[i].family != QLWS_AF_INET6) continue;
    if (wanted != QLWS_AF_UNSPEC && found[i].family != wanted) continue;
    *tail = NewAddressLink(found[i]);
    if (*tail == nullptr) {
      FreeAddressChain(*result);
      *result = nullptr;
      return lastError = QLWSAENOBUFS;
    }
    tail = &(*tail)->ai_next;
  }
  // If the family filter leaves no link, the call reports no data instead of returning an empty
  // chain.
  return *result != nullptr ? 0 : (lastError = QLWSANO_DATA);
}

QLWS_API void qlws_freeaddrinfo(qlws_addrinfo* info) { FreeAddressChain(info); }

QLWS_API qlws_host_resolver qlws_SetHostResolver(qlws_host_resolver resolver) {
  // The previous resolver is returned, so a caller can put it back later. Passing null returns to
  // the system lookup.
  return hostResolver.exchange(resolver);
}

QLWS_API qlws_address_resolver qlws_SetAddressResolver(qlws_address_resolver resolver) {
  // The previous resolver is returned as well. While this one is set, it takes precedence over any
  // host resolver in qlws_getaddrinfo.
  return addressResolver.exchange(resolver);
}

}  // extern "C"
