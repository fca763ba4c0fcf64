// A server's text made safe to show: cut on characters, controls escaped,
// always valid UTF-8.

#include "coders/ShownText.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(ShownTextTest, CutsOnCharactersAndEscapesWhatWouldAct) {
  const struct {
    std::string text;
    std::size_t max;
    std::string shown;
  } cases[] = {
      {"plain text, кириллица", 100, "plain text, кириллица"},
      // A cut inside "я" or "😀" drops the whole character.
      {"xя", 2, "x"},
      {"ab\xF0\x9F\x98\x80", 5, "ab"},
      {"ab\xF0\x9F\x98\x80", 6, "ab\xF0\x9F\x98\x80"},
      {"a\r\nb\x7F", 100, "a\\x0D\\x0Ab\\x7F"},
      // C1 controls, the direction marks, the line separator.
      {"\xC2\x85\xC2\x9B" "1", 100, "\\u0085\\u009B1"},
      {"\xE2\x80\xAE" "evil\xE2\x81\xA6\xE2\x80\x8F\xE2\x80\xA8", 100,
       "\\u202Eevil\\u2066\\u200F\\u2028"},
      // Bytes that are no UTF-8: stray, overlong, a surrogate.
      {"\xFF\xC0\xAF\xED\xA0\x80!", 100, "\\xFF\\xC0\\xAF\\xED\\xA0\\x80!"},
      // An escape is not cut either.
      {"ab\x01", 5, "ab"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.text);
    EXPECT_EQ(ShownText(item.text, item.max), item.shown);
  }
}

}  // namespace
}  // namespace quillet
