#include <gtest/gtest.h>

#include "coders/ModifiedUtf7.h"

namespace quillet {
namespace {

struct NameCase {
  const char* utf8;
  const char* expected;
};

TEST(ModifiedUtf7, MailboxNamesAsServersWriteThem) {
  const NameCase cases[] = {
      {"Sent", "Sent"},
      {"Sent Items", "Sent Items"},
      {"", ""},
      {"&", "&-"},
      {"A&B", "A&-B"},
      // RFC 3501 section 5.1.3's example: "~peter/mail/" then Japanese, then "/&U,BTFw-".
      {"~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
      {"Отправленные", "&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-"},
      {"\xC3\xA9t\xC3\xA9", "&AOk-t&AOk-"},  // each run shifted on its own
      {"\xF0\x9F\x93\xA8", "&2D3c6A-"},      // beyond U+FFFF: a surrogate pair
      {"a\tb", "a&AAk-b"},                   // a control character is shifted too
      {"\xFF", "&,,0-"},                     // not UTF-8: U+FFFD
  };
  for (const auto& [utf8, expected] : cases) {
    EXPECT_EQ(ModifiedUtf7MailboxName(utf8), expected) << utf8;
  }
}

}  // namespace
}  // namespace quillet
