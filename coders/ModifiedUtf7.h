#pragma once
// Mailbox names of IMAP in modified UTF-7 (RFC 3501 section 5.1.3): printable
// ASCII stands for itself, "&" is written "&-", and every run of other
// characters becomes its UTF-16 form in Base64 with "," for "/", unpadded,
// between "&" and "-".

#include <string>
#include <string_view>

namespace quillet {

// The name given in UTF-8, as the server names it. A byte that does not
// belong to a UTF-8 sequence stands for U+FFFD.
std::string ModifiedUtf7MailboxName(std::string_view utf8);

}  // namespace quillet
