#pragma once
// Internationalised domain names in their ASCII form (IDNA 2008 with the
// UTS 46 mapping, RFC 5890 to 5891), as SMTP and header text need them.

#include <string>
#include <string_view>

namespace quillet {

// The host name in ASCII: "почта.рф" becomes "xn--80a1acny.xn--p1ai". An ASCII
// name comes back as it is. Raises EQlEmailParseError naming the domain when
// it has no ASCII form (a label IDNA forbids, text that is not UTF-8).
std::string AsciiDomain(std::string_view utf8Domain);

// The address with the part after its last "@" in ASCII; the local part is
// kept as it is (non-ASCII local parts need SMTPUTF8, RFC 6531).
std::string AsciiDomainAddress(std::string_view utf8Address);

}  // namespace quillet
