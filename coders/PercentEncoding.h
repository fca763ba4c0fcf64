#pragma once
// Percent-encoding of URLs (RFC 3986 section 2.1): mailto links, the OAuth
// requests and the IMAP folder names in libcurl's URLs. RFC 2231's parameter
// values use an alphabet of their own (mail/MimeParameters).

#include <string>
#include <string_view>

namespace quillet {

// Every byte but the unreserved characters (letters, digits, "-", ".", "_",
// "~") and those in keptPlain becomes %XX in upper-case hex.
std::string PercentEncode(std::string_view bytes, std::string_view keptPlain = {});

// %XX becomes its byte; a "%" not followed by two hex digits stays as it is.
// In a form's field (application/x-www-form-urlencoded) "+" is a blank.
enum class TPlusSign { pmKept, pmBlank };
std::string PercentDecode(std::string_view text, TPlusSign plus = TPlusSign::pmKept);

}  // namespace quillet
