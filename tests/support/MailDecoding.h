#pragma once
// Independent readers of what the system writes, for round-trip tests: RFC
// 2047 encoded words and quoted-printable text (RFC 2045 section 6.7).

#include <string>
#include <string_view>

#include "platform/TextUtils.h"

namespace quillet::testing {

// How the blank between two adjacent encoded words is read: RFC 2047 section
// 6.2 drops it (and so does Python's email for unstructured text); Python's
// email keeps it inside a phrase such as a display name.
enum class BlankBetweenWords { dropped, kept };

// A header value, unfolded (CR LF removed), its encoded words decoded to the
// bytes they carry; the charset is not looked at.
std::string DecodeHeaderValue(std::string_view value, BlankBetweenWords blanks);

// Quoted-printable lines back to the text they carry, lines joined by CR LF.
std::string DecodeQuotedPrintable(const StringList& lines);

}  // namespace quillet::testing
