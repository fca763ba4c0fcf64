#pragma once
// The untagged LIST replies of an IMAP server (RFC 3501 section 7.2.2, RFC
// 9051 section 7.3.1), read by the grammar of RFC 3501 section 9: atoms,
// quoted strings with their two escapes, literals ("{n}" CR LF and n bytes,
// the "{n+}" of RFC 7888 alike) and NIL. A reply the grammar does not allow
// is passed over whole, to the end of its line; no reply makes the reading
// fail, whatever the server sends.

#include <string>
#include <vector>

namespace quillet {

struct ListedMailbox {
  std::vector<std::string> attributes;  // as written, such as "\Sent"
  char delimiter = '\0';                // '\0' for NIL: a flat namespace
  std::string name;                     // as the server writes it (modified UTF-7)
};

// Every well-formed "* LIST" reply in the text, in order; other replies are
// passed over.
std::vector<ListedMailbox> ListedMailboxes(const std::string& replies);

}  // namespace quillet
