#pragma once
// The media type of a file's content (RFC 2046), from the desktop's own type
// knowledge: libmagic reads the first bytes, and where it can only say
// "some bytes" or "some text", the name's extension is looked up in the
// shared MIME-info glob lists (XDG_DATA_DIRS, mime/globs2).

#include <string>
#include <string_view>

namespace quillet {

// "type/subtype", in lower case; "application/octet-stream" when nothing is known.
std::string MediaTypeOf(std::string_view firstBytes, std::string_view fileName);

// The charset libmagic tells the bytes are in ("utf-16le", "iso-8859-1", ...),
// in lower case; "" when it tells none.
std::string MediaEncodingOf(std::string_view firstBytes);

// The type the glob lists give the name, or "" when none does.
std::string MediaTypeOfName(std::string_view fileName);

}  // namespace quillet
