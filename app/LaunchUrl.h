#pragma once
// The URLs handed to the desktop: the mail-client launch and the two fixed
// links of the menu. Every text is percent-encoded as RFC 6068 asks, so an
// "&" in a subject stays in the subject and Cyrillic arrives as UTF-8.

#include <string>
#include <string_view>

namespace quillet {

// The bare addresses of a recipient text, comma-separated: display names,
// comments and blanks go, ";" separates like ",", so
// "Пётр <petr@example.com>; anna@example.org" becomes
// "petr@example.com,anna@example.org". Raises EQlEmailParseError for a text
// that is no address list.
std::string BareAddressList(std::string_view recipients);

// "mailto:" + BareAddressList(recipient) + "?Subject=" + subject + "&Body=" +
// greeting, each percent-encoded; "@" and "," stay plain in the addresses
// (RFC 6068 section 2). Copies and blind copies follow as "&cc=" and "&bcc="
// with their bare addresses, each only when it names one.
std::string BuildLaunchUrl(std::string_view recipientUtf8, std::string_view subjectUtf8,
                           std::string_view greetingUtf8, std::string_view ccUtf8 = {},
                           std::string_view bccUtf8 = {});

// The author's web site.
std::string AuthorSiteUrl();
// A letter to the author with the subject "Впечатления" and the body "Привет, ".
std::string AuthorMailUrl();

}  // namespace quillet
