#pragma once
// RFC 4648 section 4 Base64 back to bytes, for the short texts a server sends
// in a 334 challenge.

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// The bytes of a Base64 text, with or without its "=" padding; nullopt when
// the text holds any other character, padding in its middle or a dangling
// sixth of a byte.
std::optional<std::string> DecodeBase64(std::string_view text);

// The same with the URL- and file-safe alphabet (RFC 4648 section 5), as the
// parts of a JSON Web Token are written.
std::optional<std::string> DecodeBase64Url(std::string_view text);

}  // namespace quillet
