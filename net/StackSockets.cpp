/*
 * Implements the socket stack over the socket library's calls. It starts the library once per
 * process, turns text addresses and ports into socket addresses for bind and connect, and turns
 * returned addresses back into family, text and port. It also copies socket lists into select sets
 * and back. A process-wide flag records whether start-up ran: a successful constructor sets it,
 * and CleanUpSocketLibrary clears it before the library's clean-up and unload. Most methods return
 * the library's result unchanged; GetSockName, GetPeerName, PendingSocketError and
 * LookUpHostAddresses pass failures to CheckSocketResult instead.
 */
#include "net/StackSockets.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <memory>

#include "net/InetAddress.h"
#include "net/SocketLibrary.h"
#include "platform/Errors.h"

namespace quillet {
namespace {

// Version 2.2 of the library, requested at start-up.
constexpr uint16_t kWinsockVersion = 0x0202;
constexpr int32_t kHostNameSize = 250;

// Set after the first successful start-up, and cleared by CleanUpSocketLibrary.
std::atomic<bool> stackStarted{false};

// An address of either family for the socket calls, with its length.
struct SocketName {
  // Copies the concrete address struct into zeroed storage, so the bytes past it stay zero. The
  // length is that struct's size, which bind and connect need to tell the families apart.
  template <class Address>
  explicit SocketName(const Address& name) : length(sizeof(name)) {
    std::memcpy(&storage, &name, sizeof(name));
  }
  const qlws_sockaddr* Get() const { return reinterpret_cast<const qlws_sockaddr*>(&storage); }

  qlws_sockaddr_storage storage{};
  int32_t length;
};

SocketName InetAddress(TQlStack& stack, const TQlAddressBytes& address, int32_t port) {
  qlws_sockaddr_in name{};
  name.sin_family = kFamilyInet;
  // Only the low 16 bits are kept, so port 65561 becomes 25. The result is then put in network
  // byte order.
  name.sin_port = stack.HToNS(static_cast<uint16_t>(port & 0xFFFF));
  std::memcpy(name.sin_addr, address.data(), address.size());
  return SocketName(name);
}

SocketName Inet6Address(TQlStack& stack, const TQlIPv6Bytes& address, int32_t port) {
  qlws_sockaddr_in6 name{};
  name.sin6_family = kFamilyInet6;
  name.sin6_port = stack.HToNS(static_cast<uint16_t>(port & 0xFFFF));
  std::memcpy(name.sin6_addr, address.data(), address.size());
  return SocketName(name);
}

// A dotted quad or an IPv6 literal; ParseDottedQuad's EConvertError for any other text.
SocketName AddressOfText(TQlStack& stack, const std::string& ip, int32_t port) {
  // Text the stack reads as IPv6 goes to Inet6Address; every other text goes through
  // ParseDottedQuad.
  if (TQlStack::AddressFamily(ip) == kFamilyInet6) return Inet6Address(stack, *ParseIPv6(ip), port);
  return InetAddress(stack, TQlStack::ParseDottedQuad(ip), port);
}

// Any family other than IPv6 is read with the IPv4 layout, and its own family value is kept in the
// result.
TQlSocketAddress AddressOfName(TQlStack& stack, const qlws_sockaddr_storage& storage) {
  if (storage.ss_family == kFamilyInet6) {
    const auto& name = reinterpret_cast<const qlws_sockaddr_in6&>(storage);
    TQlIPv6Bytes bytes{};
    std::memcpy(bytes.data(), name.sin6_addr, bytes.size());
    return {kFamilyInet6, IPv6Text(bytes), stack.NToHS(name.sin6_port)};
  }
  const auto& name = reinterpret_cast<const qlws_sockaddr_in&>(storage);
  return {name.sin_family,
          TQlStack::AddressText({name.sin_addr[0], name.sin_addr[1], name.sin_addr[2], name.sin_addr[3]}),
          stack.NToHS(name.sin_port)};
}

// The text of each address of a getaddrinfo chain.
std::vector<std::string> AddressTexts(TQlStack& stack, const qlws_addrinfo* chain) {
  std::vector<std::string> texts;
  for (const qlws_addrinfo* item = chain; item != nullptr; item = item->ai_next) {
    qlws_sockaddr_storage storage{};
    // Copies at most the storage's size; the bytes the item leaves short stay zero.
    std::memcpy(&storage, item->ai_addr, std::min(item->ai_addrlen, sizeof(storage)));
    texts.push_back(AddressOfName(stack, storage).ip);
  }
  return texts;
}

// A null list gives false, so select gets no set for it. A list longer than kMaxSelectSockets
// raises instead of being cut.
bool FillSet(const TQlSocketList* list, qlws_fd_set& set) {
  if (list == nullptr) return false;
  if (list->size() > static_cast<size_t>(kMaxSelectSockets)) throw EQlStackSetSizeExceeded();
  set.fd_count = static_cast<uint32_t>(list->size());
  std::copy(list->begin(), list->end(), set.fd_array);
  return true;
}

// select leaves only the ready sockets in a set, so the list becomes exactly those; a null list is
// left alone.
void RefillList(TQlSocketList* list, const qlws_fd_set& set) {
  if (list != nullptr) list->assign(set.fd_array, set.fd_array + set.fd_count);
}

// Cleans the library up when the process ends, after everything else of this file is gone.
struct ProcessEnd {
  // Statics of one file are destroyed in reverse order of definition, so stackStarted, defined
  // above, still exists when this runs.
  ~ProcessEnd() { CleanUpSocketLibrary(); }
} processEnd;

}  // namespace

TQlStackSockets::TQlStackSockets() {
  // Later constructions return here without calling the library.
  if (stackStarted.load()) return;
  qlws_wsadata data{};
  // On failure the flag stays false, so the next construction tries start-up again.
  if (StartSocketLibrary(kWinsockVersion, &data) != 0) throw EQlStackInitializationFailed();
  stackStarted.store(true);
}

std::string TQlStackSockets::SocketErrorText(int32_t code) const {
  // Host-not-found gets its own two-line text; every other code goes to the base class.
  if (code == kErrorHostNotFound) {
    return "Socket Error # " + std::to_string(code) + "\r\nHost not found.";
  }
  return TQlStack::SocketErrorText(code);
}

int32_t TQlStackSockets::WSAGetLastError() { return winsock::WSAGetLastError(); }

void TQlStackSockets::WSASetLastError(int32_t code) { winsock::WSASetLastError(code); }

std::string TQlStackSockets::LocalHostName() {
  char buffer[kHostNameSize] = {};
  winsock::gethostname(buffer, kHostNameSize);
  // Forces termination, so a name filling all 250 bytes is cut to 249.
  buffer[kHostNameSize - 1] = '\0';
  return buffer;
}

TQlSocketID TQlStackSockets::OpenSocketHandle(int32_t type, int32_t protocol, int32_t family) {
  const TQlSocketID s = winsock::socket(family, type, protocol);
  // The failure is raised rather than returned, so callers only ever see a valid handle.
  if (s == kInvalidSocket) throw EQlInvalidSocket();
  return s;
}

int32_t TQlStackSockets::Bind(TQlSocketID s, const std::string& ip, int32_t port, int32_t family) {
  // An empty ip binds every local address of the given family (all address bytes zero). A nonempty
  // ip picks the family from its own text, and family is ignored.
  const SocketName name = !ip.empty()                ? AddressOfText(*this, ip, port)
                          : family == kFamilyInet6 ? Inet6Address(*this, TQlIPv6Bytes{}, port)
                                                   : InetAddress(*this, TQlAddressBytes{}, port);
  return winsock::bind(s, name.Get(), name.length);
}

int32_t TQlStackSockets::Connect(TQlSocketID s, const std::string& ip, int32_t port) {
  const SocketName name = AddressOfText(*this, ip, port);
  return winsock::connect(s, name.Get(), name.length);
}

int32_t TQlStackSockets::Send(TQlSocketID s, const void* buffer, int32_t length, int32_t flags) {
  return winsock::send(s, buffer, length, flags);
}

int32_t TQlStackSockets::Recv(TQlSocketID s, void* buffer, int32_t length, int32_t flags) {
  return winsock::recv(s, buffer, length, flags);
}

int32_t TQlStackSockets::Shutdown(TQlSocketID s, int32_t how) { return winsock::shutdown(s, how); }

int32_t TQlStackSockets::CloseSocket(TQlSocketID s) { return winsock::closesocket(s); }

int32_t TQlStackSockets::SetSockOpt(TQlSocketID s, int32_t level, int32_t option,
                                    const void* value, int32_t length) {
  return winsock::setsockopt(s, level, option, value, length);
}

int32_t TQlStackSockets::PendingSocketError(TQlSocketID s) {
  int32_t error = 0;
  int32_t length = sizeof(error);
  // When the query itself fails, CheckSocketResult handles it. Otherwise the pending error is
  // returned, 0 when there is none.
  CheckSocketResult(winsock::getsockopt(s, QLWS_SOL_SOCKET, QLWS_SO_ERROR, &error, &length));
  return error;
}

int32_t TQlStackSockets::SetBlocking(TQlSocketID s, bool blocking) {
  // FIONBIO takes nonzero for non-blocking, so the flag is inverted.
  uint32_t nonBlocking = blocking ? 0 : 1;
  return winsock::ioctlsocket(s, QLWS_FIONBIO, &nonBlocking);
}

TQlSocketAddress TQlStackSockets::GetSockName(TQlSocketID s) {
  qlws_sockaddr_storage name{};
  int32_t length = sizeof(name);
  CheckSocketResult(winsock::getsockname(s, reinterpret_cast<qlws_sockaddr*>(&name), &length));
  return AddressOfName(*this, name);
}

TQlSocketAddress TQlStackSockets::GetPeerName(TQlSocketID s) {
  qlws_sockaddr_storage name{};
  int32_t length = sizeof(name);
  CheckSocketResult(winsock::getpeername(s, reinterpret_cast<qlws_sockaddr*>(&name), &length));
  return AddressOfName(*this, name);
}

int32_t TQlStackSockets::Select(TQlSocketList* readable, TQlSocketList* writable,
                                TQlSocketList* failed, int32_t limit) {
  qlws_fd_set readSet{}, writeSet{}, failSet{};
  const bool withRead = FillSet(readable, readSet);
  const bool withWrite = FillSet(writable, writeSet);
  const bool withFail = FillSet(failed, failSet);
  qlws_timeval time{};
  // A limit of -2 passes no timeval, so select waits without limit. Any other limit goes through
  // SelectTimeValue.
  if (limit != -2) {
    const TQlTimeValue value = SelectTimeValue(limit);
    time = {value.seconds, value.microseconds};
  }
  // The first argument is ignored by Winsock's select.
  const int32_t result =
      winsock::select(0, withRead ? &readSet : nullptr, withWrite ? &writeSet : nullptr,
                      withFail ? &failSet : nullptr, limit == -2 ? nullptr : &time);
  // On an error of -1 the lists keep their sockets. On a timeout of 0 every given list is emptied.
  if (result >= 0) {
    RefillList(readable, readSet);
    RefillList(writable, writeSet);
    RefillList(failed, failSet);
  }
  return result;
}

uint16_t TQlStackSockets::HToNS(uint16_t value) { return winsock::htons(value); }

uint16_t TQlStackSockets::NToHS(uint16_t value) { return winsock::ntohs(value); }

std::vector<std::string> TQlStackSockets::LookUpHostAddresses(const std::string& host) {
  qlws_addrinfo* chain = nullptr;
  // getaddrinfo returns its error instead of setting the last error. It is stored as the last
  // error so that CheckSocketResult(-1) reports it like any failed socket call.
  if (const int32_t error = winsock::getaddrinfo(host.c_str(), nullptr, nullptr, &chain); error != 0) {
    WSASetLastError(error);
    CheckSocketResult(-1);
  }
  // From here the chain is freed on every path, including the raise for an empty result.
  const std::unique_ptr<qlws_addrinfo, decltype(&winsock::freeaddrinfo)> owned(
      chain, &winsock::freeaddrinfo);
  std::vector<std::string> texts = AddressTexts(*this, chain);
  // A chain with no entries is reported as QLWSANO_DATA rather than returned empty.
  if (texts.empty()) {
    WSASetLastError(QLWSANO_DATA);
    CheckSocketResult(-1);
  }
  return texts;
}

bool StackStarted() { return stackStarted.load(); }

void CleanUpSocketLibrary() noexcept {
  // exchange lets only one caller see true. The library's clean-up therefore runs once, even when
  // called explicitly and again at process end.
  if (stackStarted.exchange(false)) {
    try {
      winsock::WSACleanup();
    } catch (const Exception&) {
      // The library is gone already; there is nothing left to clean up.
    }
  }
  // Runs on every call, even when start-up never ran.
  UnloadSocketLibrary();
}

}  // namespace quillet
