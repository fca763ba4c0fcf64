/*
 * Chooses the name a client gives in its SMTP greeting. EhloName takes the machine name when
 * IsFullyQualifiedDomain accepts it, then a bracketed address literal built by AddressLiteral from
 * the local IP, and otherwise falls back to the bare machine name or "localhost". Every check is a
 * text test with no name lookups.
 */
#include "smtp/HelloName.h"

#include <algorithm>
#include <array>

#include "net/InetAddress.h"
#include "platform/TextUtils.h"

namespace quillet {

namespace {

// Limits apply to the name after one final dot is removed.
constexpr size_t kMaxDomainLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHostLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelLength) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return IsLetterOrDigit(c) || c == '-'; });
}

bool AllDigits(std::string_view label) {
  return std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names the systems give the loopback host (RFC 6761 section 6.3 and the
// usual /etc/hosts entries); none of them tells a server who is calling.
bool NamesLoopback(std::string_view first, std::string_view last) {
  static constexpr std::array<std::string_view, 5> kLoopbackLabels{
      "localhost", "localhost4", "localhost6", "ip6-localhost", "ip6-loopback"};
  const auto isLoopback = [](std::string_view label) {
    return std::any_of(kLoopbackLabels.begin(), kLoopbackLabels.end(),
                       [&](std::string_view known) { return SameTextAscii(label, known); });
  };
  // Only the first and last labels are tested, so "localhost.example.org" is refused while
  // "mail.localhost.org" is not.
  return isLoopback(first) || isLoopback(last) || SameTextAscii(last, "localdomain") ||
         SameTextAscii(last, "localdomain6");
}

std::string_view WithoutFinalDot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

}  // namespace

bool IsFullyQualifiedDomain(std::string_view name) {
  name = WithoutFinalDot(name);
  if (name.empty() || name.size() > kMaxDomainLength) return false;
  const size_t firstDot = name.find('.');
  if (firstDot == std::string_view::npos) return false;
  // Walks each dot-separated label; the bound start <= size lets the last label run to the end,
  // and an empty label, as in "a..b" or a second final dot, fails IsHostLabel.
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find('.', start), name.size());
    if (!IsHostLabel(name.substr(start, end - start))) return false;
    start = end + 1;
  }
  const std::string_view last = name.substr(name.rfind('.') + 1);
  return !AllDigits(last) && !NamesLoopback(name.substr(0, firstDot), last);
}

std::string AddressLiteral(std::string_view ip) {
  ip = WithoutBrackets(ip);
  ip = ip.substr(0, ip.find('%'));  // a zone index means nothing to the server
  const std::optional<TQlIPv6Bytes> v6 = ParseIPv6(ip);
  if (!v6) return "[" + std::string(ip) + "]";
  // RFC 4291 section 2.5.5.2: an IPv4 peer reached over an IPv6 socket.
  const bool mapped = std::all_of(v6->begin(), v6->begin() + 10, [](uint8_t b) { return b == 0; }) &&
                      (*v6)[10] == 0xFF && (*v6)[11] == 0xFF;
  if (mapped) {
    return "[" + std::to_string((*v6)[12]) + "." + std::to_string((*v6)[13]) + "." +
           std::to_string((*v6)[14]) + "." + std::to_string((*v6)[15]) + "]";
  }
  return "[IPv6:" + IPv6Text(*v6) + "]";
}

std::string EhloName(std::string_view machineName, std::string_view localIp) {
  if (IsFullyQualifiedDomain(machineName)) return std::string(WithoutFinalDot(machineName));
  // Without a qualified name the local IP stands in; an empty IP leaves the bare machine name even
  // when it is not qualified.
  if (!localIp.empty()) return AddressLiteral(localIp);
  return machineName.empty() ? std::string("localhost") : std::string(machineName);
}

}  // namespace quillet
