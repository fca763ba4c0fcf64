#pragma once
// Quoted-printable body text (RFC 2045 section 6.7).

#include <string_view>

#include "platform/TextUtils.h"

namespace quillet {

// One line of text (without its line end) as quoted-printable lines of at
// most 76 characters, all but the last ended by a soft line break "=". Bytes
// outside printable ASCII, "=" and a blank at the end of the line are written
// as "=" and two upper-case hexadecimal digits, and so is the "F" of "From "
// at the start of an encoded line, which mbox stores would otherwise turn into
// ">From " (RFC 2049 section 3). Appends to out; an empty line gives one empty
// line.
void AppendQuotedPrintableLines(std::string_view line, StringList& out);

}  // namespace quillet
