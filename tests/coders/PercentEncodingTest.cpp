// The one percent coder of URLs, also serving RFC 2231's parameter values
// with that alphabet's extra plain characters.

#include "coders/PercentEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

TEST(PercentEncoding, KeepsUnreservedAndWhatTheCallerAllows) {
  // Everything except letters, digits and "-._~" is escaped in upper-case hex, '%' included;
  // multi-byte UTF-8 is escaped byte by byte.
  EXPECT_EQ(PercentEncode("Aa0-._~ &=+/?\xD0\x9F%"), "Aa0-._~%20%26%3D%2B%2F%3F%D0%9F%25");
  // The second argument names characters to leave plain.
  EXPECT_EQ(PercentEncode("a@b.c, d@e.f", "@,"), "a@b.c,%20d@e.f");
  EXPECT_EQ(PercentEncode(std::string("\0\x7F\xFF", 3)), "%00%7F%FF");
}

TEST(PercentEncoding, TheParameterAlphabetIsRfc2231AttributeChars) {
  const std::string_view tspecials = "*'%()<>@,;:\\\"/[]?=";
  // Checks every byte value against RFC 2231's attribute-char set: printable ASCII other than
  // space and the specials listed above.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const bool attributeChar =
        byte > 0x20 && byte < 0x7F && tspecials.find(static_cast<char>(byte)) == std::string_view::npos;
    EXPECT_EQ(PercentEncode(one, "!#$&+^`{|}") == one, attributeChar) << byte;
  }
}

TEST(PercentEncoding, DecodesEscapesAndLeavesBrokenOnesAlone) {
  struct Case {
    const char* text;
    TPlusSign plus;
    const char* decoded;
  };
  // A '%' without two hex digits after it is kept as written and decoding goes on at the next
  // character, so "%%41" gives "%A"; pmBlank alone turns '+' into a space.
  for (const Case& c : {
           Case{"a%20b%2fc%D0%9F", TPlusSign::pmKept, "a b/c\xD0\x9F"},
           Case{"a+b%2B", TPlusSign::pmKept, "a+b+"},
           Case{"a+b%2B", TPlusSign::pmBlank, "a b+"},
           Case{"%", TPlusSign::pmKept, "%"},
           Case{"%4", TPlusSign::pmKept, "%4"},
           Case{"%4g%41", TPlusSign::pmKept, "%4gA"},
           Case{"%%41", TPlusSign::pmKept, "%A"},
       }) {
    EXPECT_EQ(PercentDecode(c.text, c.plus), c.decoded) << c.text;
  }
}

}  // namespace
}  // namespace quillet
