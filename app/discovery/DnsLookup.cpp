/*
 * Runs one DNS query per call on a fresh c-ares channel and turns the raw answer into sorted SRV
 * or MX records. Query builds the channel with a per-try timeout taken from the limit, starts
 * ares_query with OnAnswer writing into a QueryResult on the stack, and Drive polls the channel's
 * sockets in slices of at most 50 ms until the answer arrives, the limit passes or the search is
 * cancelled. Srv and Mx then parse the bytes, normalise host names and sort.
 */
#include "app/discovery/DnsLookup.h"

#include <ares.h>
#include <arpa/nameser.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/TextUtils.h"

namespace quillet {
namespace {

// A cancelled search waits at most this long for the lookup to notice.
constexpr int32_t kCancelCheckMs = 50;

// c-ares must be initialised before any channel is made; call_once runs this a single time even
// when lookups start on several threads.
void InitialiseAresOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

struct ChannelDeleter {
  void operator()(ares_channel channel) const noexcept { ares_destroy(channel); }
};
using Channel = std::unique_ptr<std::remove_pointer_t<ares_channel>, ChannelDeleter>;

// Filled by OnAnswer: done is what ends Drive's loop, and answer stays empty unless the status is
// success with bytes.
struct QueryResult {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<unsigned char> answer;
};

void OnAnswer(void* arg, int status, int /*timeouts*/, unsigned char* answer, int length) {
  auto* result = static_cast<QueryResult*>(arg);
  result->done = true;
  result->status = status;
  if (status == ARES_SUCCESS && answer != nullptr && length > 0) {
    result->answer.assign(answer, answer + length);
  }
}

// Lower-cases the name and drops one trailing dot, so "MX1.Example.COM." becomes "mx1.example.com"
// and a bare "." becomes ""; a null host also gives "".
std::string HostName(const char* host) {
  std::string name = LowerCaseAscii(host == nullptr ? "" : host);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// Waits for the channel's sockets within the limit, a slice at a time.
void Drive(ares_channel channel, const QueryResult& result, int32_t limitMs, DiscoveryCancel& cancel) {
  // The deadline is fixed once, so all the slices together never run past limitMs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!result.done && !cancel.Cancelled()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now()).count();
    // Returning with result.done still false makes Query report that no answer came in time.
    if (left <= 0) return;
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    // The mask tells, per socket slot, whether c-ares wants to read, write or both; slots with
    // neither are left out of the poll.
    const int mask = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    pollfd waits[ARES_GETSOCK_MAXNUM];
    nfds_t count = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      const short events = static_cast<short>((ARES_GETSOCK_READABLE(mask, i) ? POLLIN : 0) |
                                              (ARES_GETSOCK_WRITABLE(mask, i) ? POLLOUT : 0));
      if (events != 0) waits[count++] = {sockets[i], events, 0};
    }
    // Caps the time ares_timeout may report at the cancel-check slice.
    timeval most{0, kCancelCheckMs * 1000};
    timeval chosen{};
    const timeval* next = ares_timeout(channel, &most, &chosen);
    // The wait is the least of the time left, the 50 ms slice and c-ares's next retry time rounded
    // up by 1 ms; e.g. 30 ms left and a retry due in 12.4 ms gives 13 ms.
    const int64_t wait = std::min<int64_t>(
        {left, kCancelCheckMs, next->tv_sec * 1000 + next->tv_usec / 1000 + 1});
    const int ready = ::poll(waits, count, static_cast<int>(wait));
    // On a timeout or a poll error, processing with no sockets lets c-ares run its own retries and
    // expiries.
    if (ready <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Errors and hang-ups count as readable so c-ares reads the socket and learns of the
      // failure.
      const bool in = (waits[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool out = (waits[i].revents & POLLOUT) != 0;
      if (in || out) {
        ares_process_fd(channel, in ? waits[i].fd : ARES_SOCKET_BAD, out ? waits[i].fd : ARES_SOCKET_BAD);
      }
    }
  }
}

}  // namespace

std::optional<std::vector<unsigned char>> DnsLookup::Query(const std::string& name, int type,
                                                           int32_t limitMs, DiscoveryCancel& cancel,
                                                           std::string& error) const {
  InitialiseAresOnce();
  QueryResult result;  // outlives the channel, whose end may still call back
  ares_options options{};
  // Each try's timeout is the limit clamped to 100–2000 ms: limitMs 5000 gives 2000, 40 gives 100;
  // Drive's own deadline still bounds the whole wait.
  options.timeout = std::max(100, std::min(limitMs, 2000));
  options.tries = 2;
  ares_channel raw = nullptr;
  if (ares_init_options(&raw, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS) {
    error = "DNS: cannot start the resolver";
    return std::nullopt;
  }
  Channel channel(raw);
  // With no servers named, the channel keeps the system's configuration.
  if (!servers_.empty() && ares_set_servers_ports_csv(raw, servers_.c_str()) != ARES_SUCCESS) {
    error = "DNS: bad server list " + servers_;
    return std::nullopt;
  }
  ares_query(raw, name.c_str(), ns_c_in, type, &OnAnswer, &result);
  Drive(raw, result, limitMs, cancel);
  if (!result.done) {
    error = cancel.Cancelled() ? "DNS: cancelled" : "DNS: no answer for " + name + " in time";
    return std::nullopt;
  }
  // A missing name and a name without records of this type both become an empty answer, which Srv
  // and Mx turn into an empty list rather than a failure.
  if (result.status == ARES_ENOTFOUND || result.status == ARES_ENODATA) {
    return std::vector<unsigned char>();
  }
  if (result.status != ARES_SUCCESS) {
    error = "DNS: " + name + ": " + ares_strerror(result.status);
    return std::nullopt;
  }
  return std::move(result.answer);
}

std::optional<std::vector<SrvRecord>> DnsLookup::Srv(const std::string& name, int32_t limitMs,
                                                     DiscoveryCancel& cancel, std::string& error) const {
  const auto answer = Query(name, ns_t_srv, limitMs, cancel, error);
  if (!answer) return std::nullopt;
  std::vector<SrvRecord> records;
  ares_srv_reply* replies = nullptr;
  // An empty answer, or one that does not parse, also yields an empty list and no error.
  if (answer->empty() ||
      ares_parse_srv_reply(answer->data(), static_cast<int>(answer->size()), &replies) != ARES_SUCCESS) {
    return records;
  }
  for (const ares_srv_reply* r = replies; r != nullptr; r = r->next) {
    records.push_back({HostName(r->host), r->port, r->priority, r->weight});
  }
  ares_free_data(replies);
  // stable_sort keeps the reply order among equal records; e.g. (10, w5), (0, w1), (10, w20) come
  // out (0, w1), (10, w20), (10, w5).
  std::stable_sort(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
    return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
  });
  return records;
}

std::optional<std::vector<MxRecord>> DnsLookup::Mx(const std::string& name, int32_t limitMs,
                                                   DiscoveryCancel& cancel, std::string& error) const {
  const auto answer = Query(name, ns_t_mx, limitMs, cancel, error);
  if (!answer) return std::nullopt;
  std::vector<MxRecord> records;
  ares_mx_reply* replies = nullptr;
  if (answer->empty() ||
      ares_parse_mx_reply(answer->data(), static_cast<int>(answer->size()), &replies) != ARES_SUCCESS) {
    return records;
  }
  for (const ares_mx_reply* r = replies; r != nullptr; r = r->next) {
    records.push_back({HostName(r->host), r->priority});
  }
  ares_free_data(replies);
  // Ties in preference keep the order the reply listed them in.
  std::stable_sort(records.begin(), records.end(),
                   [](const MxRecord& a, const MxRecord& b) { return a.preference < b.preference; });
  return records;
}

}  // namespace quillet
