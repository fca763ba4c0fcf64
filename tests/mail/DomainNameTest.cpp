/*
 * Checks AsciiDomainAddress, which rewrites only the text after '@' into its ASCII form and
 * returns the local part, and any text with no '@', unchanged. The rows show that an ASCII domain
 * keeps its letter case, that upper-case non-ASCII labels give the same result as lower-case ones,
 * and that the sharp s is encoded as itself rather than mapped to "ss". AsciiDomain itself must
 * raise EQlEmailParseError for a domain that has no ASCII form.
 */
#include "mail/DomainName.h"

#include <gtest/gtest.h>

#include "platform/Errors.h"

namespace quillet {
namespace {

struct DomainRow {
  const char* name;
  std::string address;
  std::string expected;
};

class AsciiDomainOfAddress : public ::testing::TestWithParam<DomainRow> {};

TEST_P(AsciiDomainOfAddress, Converts) {
  EXPECT_EQ(AsciiDomainAddress(GetParam().address), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AsciiDomainOfAddress,
    ::testing::Values(
        DomainRow{"AsciiUntouchedLetterCaseKept", "Petr@Example.COM", "Petr@Example.COM"},
        DomainRow{"RussianDomain", "petr@\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0.\xD1\x80\xD1\x84",
                  "petr@xn--80a1acny.xn--p1ai"},
        // UTS 46 maps upper case before converting.
        DomainRow{"UpperCaseMapped", "petr@\xD0\x9F\xD0\x9E\xD0\xA7\xD0\xA2\xD0\x90.\xD1\x80\xD1\x84",
                  "petr@xn--80a1acny.xn--p1ai"},
        DomainRow{"GermanSharpSKept", "a@stra\xC3\x9F" "e.de", "a@xn--strae-oqa.de"},
        DomainRow{"NonAsciiLocalPartKept", "\xD0\xBF@example.com", "\xD0\xBF@example.com"},
        DomainRow{"NoAt", "\xD0\xBF", "\xD0\xBF"}),
    [](const auto& info) { return std::string(info.param.name); });

// The test passes only through the catch: if no exception comes, FAIL() ends it, and any other
// exception type escapes and fails it.
TEST(AsciiDomain, ADomainWithoutAnAsciiFormIsAnAddressError) {
  try {
    AsciiDomain("\xE2\x98\x83\xE2\x98\x83.\xF0\x9F\x98\x80");  // symbols IDNA 2008 forbids
    FAIL() << "no error";
  } catch (const EQlEmailParseError& error) {
    // Only a fragment of the message is required, so the rest of its wording can change.
    EXPECT_NE(error.Message().find("has no ASCII form"), std::string::npos) << error.Message();
  }
}

}  // namespace
}  // namespace quillet
