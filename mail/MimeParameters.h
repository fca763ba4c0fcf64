#pragma once
// The header values of a multipart message's framing (RFC 2045, RFC 2046,
// RFC 2183, RFC 2231): the boundary, an attached file's Content-Type and
// Content-Disposition, and the size of a Base64 body.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/TextUtils.h"

namespace quillet {

// Bytes of one Base64 line: 57 bytes give the 76 characters RFC 2045
// section 6.8 allows at most.
inline constexpr size_t kBase64LineBytes = 57;

// A fresh random boundary. It begins with "=_", which occurs neither in a
// Base64 line ('=' stands only at its end, and '_' is outside the alphabet)
// nor in quoted-printable text ('=' is always followed by a hex digit or the
// line's end); only 7bit or 8bit text can hold it, which BoundaryOccursIn checks.
std::string NewBoundary();
// Whether a line of the text, split at its line breaks or not, holds the boundary.
bool BoundaryOccursIn(std::string_view boundary, const StringList& lines);

// The Content-Type value of an attached file: the type, its charset when one
// is given, and the name as an older reader knows it, RFC 2047 encoded words
// in UTF-8 unless the name is short plain ASCII.
std::string AttachmentContentType(std::string_view type, std::string_view fileName,
                                  std::string_view charset = {});
// The Content-Disposition value "attachment" with the name: a quoted
// filename for a short plain ASCII name, else the RFC 2231 form in UTF-8,
// split into numbered continuations when long. Continuations stand on fold
// lines (CR LF TAB) so no line passes 78 characters.
std::string AttachmentDisposition(std::string_view fileName);

// The bytes the Base64 body of that many bytes takes on the wire, CR LF line
// ends included.
uint64_t Base64BodySize(uint64_t bytes);
// Appends the Base64 of up to kBase64LineBytes bytes: one line, without its line end.
void AppendBase64Line(std::string_view bytes, std::string& line);

}  // namespace quillet
