/*
 * Checks that BuildLaunchUrl turns a recipient box, subject, greeting and optional cc and bcc
 * lists into one mailto URL in which each box is a single value, and that the author links keep
 * their fixed form. Address lists are cut down to bare addresses joined by ",", which keep "@" but
 * escape URL delimiters. Subject and body escape delimiters, blanks, controls, non-ASCII bytes and
 * even "@" and ",", but keep unreserved characters. Subject and Body always appear, even when
 * empty.
 */
#include "app/LaunchUrl.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

// One row: name becomes the test's suffix through the naming lambda below, and url is the whole
// expected string, so any extra or missing delimiter fails the row.
struct UrlCase {
  const char* name;
  std::string recipient, subject, greeting;
  std::string url;
};

class LaunchUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(LaunchUrlTest, EncodesEachBoxAsOneValue) {
  EXPECT_EQ(BuildLaunchUrl(GetParam().recipient, GetParam().subject, GetParam().greeting),
            GetParam().url);
}

// Names taken from UrlCase::name must stay unique and hold only letters, digits and underscores,
// as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(
    Boxes, LaunchUrlTest,
    ::testing::Values(
        UrlCase{"AllEmpty", "", "", "", "mailto:?Subject=&Body="},
        UrlCase{"Plain", "a@x.ru", "Hi", "Hello", "mailto:a@x.ru?Subject=Hi&Body=Hello"},
        // RFC 6068 section 2: bare addresses, "," between them.
        UrlCase{"TwoAddresses", "a@x, b@y", "", "", "mailto:a@x,b@y?Subject=&Body="},
        // "Пётр Иванов <petr@example.com>; anna@example.org", the name in UTF-8.
        UrlCase{"DisplayNamesAndSemicolons",
                "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2"
                " <petr@example.com>; anna@example.org",
                "", "", "mailto:petr@example.com,anna@example.org?Subject=&Body="},
        UrlCase{"QuotedNameAndComment", "\"Doe, John\" <j@x.org> (work), , k@y.org", "", "",
                "mailto:j@x.org,k@y.org?Subject=&Body="},
        UrlCase{"DelimitersInSubject", "a@x", "Q&A? 1=1 100% #2", "",
                "mailto:a@x?Subject=Q%26A%3F%201%3D1%20100%25%20%232&Body="},
        UrlCase{"DelimitersInAddress", "a&b?c=d%e#f@x", "", "",
                "mailto:a%26b%3Fc%3Dd%25e%23f@x?Subject=&Body="},
        UrlCase{"BlankRecipient", "  ", "", "", "mailto:?Subject=&Body="},
        UrlCase{"AtAndCommaEscapedOutsideTheAddress", "", "a@b,c", "",
                "mailto:?Subject=a%40b%2Cc&Body="},
        UrlCase{"ControlsEscaped", "", "a\r\nb\tc", "",
                "mailto:?Subject=a%0D%0Ab%09c&Body="},
        UrlCase{"UnreservedKept", "", "A-z_0.9~", "", "mailto:?Subject=A-z_0.9~&Body="},
        // "Привет, " in UTF-8: D0 9F D1 80 D0 B8 D0 B2 D0 B5 D1 82, comma, blank.
        UrlCase{"CyrillicGreeting", "", "",
                "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, ",
                "mailto:?Subject=&Body=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%2C%20"}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

// RFC 6068 section 2: cc and bcc are hfields holding address lists, added
// only when they name an address.
TEST(LaunchUrl, CopiesAndBlindCopiesFollowAsHfields) {
  // A list of only blanks and separators adds no hfield, and when both lists are present cc comes
  // before bcc, each after Body.
  const struct {
    const char* cc;
    const char* bcc;
    std::string url;
  } cases[] = {
      {"", "", "mailto:a@x?Subject=s&Body=b"},
      {" , ", "  ", "mailto:a@x?Subject=s&Body=b"},
      {"Anna <anna@x>; c&d@y", "", "mailto:a@x?Subject=s&Body=b&cc=anna@x,c%26d@y"},
      {"", "\"Doe, J\" <j@z>", "mailto:a@x?Subject=s&Body=b&bcc=j@z"},
      {"c@y", "h@z, i@z", "mailto:a@x?Subject=s&Body=b&cc=c@y&bcc=h@z,i@z"},
  };
  for (const auto& row : cases) {
    // Streaming both lists names the row that failed.
    EXPECT_EQ(BuildLaunchUrl("a@x", "s", "b", row.cc, row.bcc), row.url) << row.cc << row.bcc;
  }
}

TEST(LaunchUrl, TheAuthorLinks) {
  // "Впечатления" and "Привет, " in UTF-8, every byte escaped.
  EXPECT_EQ(AuthorMailUrl(),
            "mailto:author@quillet.example"
            "?Subject=%D0%92%D0%BF%D0%B5%D1%87%D0%B0%D1%82%D0%BB%D0%B5%D0%BD%D0%B8%D1%8F"
            "&Body=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%2C%20");
  EXPECT_EQ(AuthorSiteUrl().rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace quillet
