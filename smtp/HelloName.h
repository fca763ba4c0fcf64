#pragma once
// The name the SMTP client gives itself in EHLO and HELO (RFC 5321 section
// 4.1.4): this machine's fully qualified domain name when it has one, else
// the address literal of the connection's own end (section 4.1.3). Servers
// such as Postfix with reject_non_fqdn_helo_hostname refuse a short name.

#include <string>
#include <string_view>

namespace quillet {

// A domain of two or more labels of letters, digits and inner hyphens (RFC
// 1123 section 2.1), a final dot allowed, whose top label is not all digits
// and which is no name of the loopback host ("localhost", "*.localhost",
// "localhost.localdomain", "ip6-localhost" and the like).
bool IsFullyQualifiedDomain(std::string_view name);

// "[192.0.2.5]" for an IPv4 address (an IPv4-mapped IPv6 one included),
// "[IPv6:2001:db8::5]" for an IPv6 address, without any zone index.
std::string AddressLiteral(std::string_view ip);

// machineName when it is fully qualified (without a final dot), else the
// literal of localIp; with no local address known, machineName, else "localhost".
std::string EhloName(std::string_view machineName, std::string_view localIp);

}  // namespace quillet
