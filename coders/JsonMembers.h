#pragma once
// The members of one JSON object (RFC 8259), enough for the answers of an
// OAuth token endpoint and the challenges of SMTP servers: each member's
// value as text - a string decoded to UTF-8, a number, true, false or null as
// written, a nested object or array as its raw JSON. Forgiving: text that is
// not a JSON object gives the members read before the fault, or none.

#include <map>
#include <string>
#include <string_view>

namespace quillet {

using JsonMembers = std::map<std::string, std::string>;

JsonMembers ReadJsonMembers(std::string_view json);

}  // namespace quillet
