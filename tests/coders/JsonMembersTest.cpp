// The one JSON reader: token answers, refusal challenges and whatever else
// arrives as a JSON object are read the same way.

#include "coders/JsonMembers.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

TEST(JsonMembersTest, ReadsTheMembersOfTokenAnswersAndChallenges) {
  const JsonMembers members = ReadJsonMembers(
      R"( {"access_token":"ya29.a\"b\\c","expires_in":3599, "ok":true,"none":null,)"
      R"("scopes":["a","b]"],"nested":{"x":{"y":"}"}},"name":"\u041f\u0451\ud83d\ude00"} )");
  EXPECT_EQ(members.at("access_token"), "ya29.a\"b\\c");
  EXPECT_EQ(members.at("expires_in"), "3599");
  EXPECT_EQ(members.at("ok"), "true");
  EXPECT_EQ(members.at("none"), "null");
  EXPECT_EQ(members.at("scopes"), R"(["a","b]"])");
  EXPECT_EQ(members.at("nested"), R"({"x":{"y":"}"}})");
  EXPECT_EQ(members.at("name"), "Пё\xF0\x9F\x98\x80");
  // Broken text gives what came before the fault.
  EXPECT_EQ(ReadJsonMembers(R"({"a":"1","b":)").size(), 1u);
  EXPECT_TRUE(ReadJsonMembers("not json").empty());
  // Nesting without end is given up on, not followed down the stack.
  const JsonMembers deep = ReadJsonMembers(R"({"a":"1","b":)" + std::string(100000, '[') + "}");
  EXPECT_EQ(deep.size(), 1u);
}

TEST(JsonMembersTest, EscapesAndBrokenTextHaveOneAnswer) {
  struct Case {
    const char* json;
    const char* name;
    const char* value;  // nullptr: the member is not read
  };
  for (const Case& c : {
           Case{R"({"a":"\ud83d\ude00"})", "a", "\xF0\x9F\x98\x80"},  // a pair is one character
           Case{R"({"a":"\ud83dx"})", "a", "\xEF\xBF\xBDx"},               // a lone half
           Case{R"({"a":"\ude00\ud83d"})", "a", "\xEF\xBF\xBD\xEF\xBF\xBD"},
           Case{R"({"a":"a\/b\"c"})", "a", "a/b\"c"},
           Case{R"({"a":"a\qb"})", "a", nullptr},  // no such escape: broken there
           Case{R"({"b":"1","a":"a\qb"})", "b", "1"},
           Case{R"({"a":"1","b":"x)", "a", "1"},  // cut off: what came before
           Case{R"({"a":"\u12")", "a", nullptr},
       }) {
    SCOPED_TRACE(c.json);
    const JsonMembers members = ReadJsonMembers(c.json);
    const auto found = members.find(c.name);
    if (c.value == nullptr) {
      EXPECT_EQ(found, members.end());
    } else {
      ASSERT_NE(found, members.end());
      EXPECT_EQ(found->second, c.value);
    }
  }
}

}  // namespace
}  // namespace quillet
