#pragma once
// Address texts of both internet families: IPv4 dotted quads (see TQlStack)
// and IPv6 literals (RFC 4291 section 2.2), written as RFC 5952 asks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

using TQlIPv6Bytes = std::array<uint8_t, 16>;  // network order

// The text inside "[" and "]" when it is so enclosed (RFC 3986 section 3.2.2),
// otherwise the text itself.
std::string_view WithoutBrackets(std::string_view host);

// An IPv6 literal with or without brackets: eight groups of up to four hex
// digits, one "::" for a run of zero groups, a dotted quad in the last 32 bits.
// No zone index. Nothing for any other text.
std::optional<TQlIPv6Bytes> ParseIPv6(std::string_view text);
bool IsIPv6Literal(std::string_view text);

// Lower case, no leading zeros, the longest run of two or more zero groups
// (the first of equal runs) as "::" (RFC 5952 section 4).
std::string IPv6Text(const TQlIPv6Bytes& address);

// Whether an address text names this machine over loopback: 127.0.0.0/8, ::1,
// or an IPv4-mapped 127.x.x.x (RFC 4291 section 2.5.5.2), IPv6 with or
// without brackets. The one rule of "this machine" for every host typed or
// written in a URL: a name, "localhost" included, is what a resolver or a
// hosts file makes of it and may lead elsewhere (RFC 8252 section 8.3).
bool IsLoopbackAddress(std::string_view ip);

}  // namespace quillet
