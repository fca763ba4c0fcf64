#include "app/stored/ClosingSaves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Errors.h"

namespace quillet {
namespace {

struct Asked {
  std::string reason;
  bool letterLost;
};

// Three saves, the first and the last (the draft) failing; records what ran.
struct Saves {
  std::vector<std::string> ran;
  std::vector<ClosingSave> steps{
      {[this] { ran.push_back("lists"); throw EFCreateError("Cannot create file \"To.txt\". No space left on device"); }},
      {[this] { ran.push_back("settings"); }},
      {[this] { ran.push_back("draft"); throw EFCreateError("Cannot create file \"Quillet.draft\". Is a directory"); },
       /*keepsLetter=*/true}};
};

TEST(ClosingSaves, NoKeepsTheWindowAndStopsAtTheFailure) {
  Saves saves;
  std::vector<Asked> asked;
  EXPECT_FALSE(TClosingSaves::Run(saves.steps, [&](const std::string& reason, bool letterLost) {
    asked.push_back({reason, letterLost});
    return false;
  }));
  EXPECT_EQ(saves.ran, std::vector<std::string>{"lists"});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].reason, "Cannot create file \"To.txt\". No space left on device");
  EXPECT_FALSE(asked[0].letterLost);
}

TEST(ClosingSaves, YesSavesTheRestAndAsksOnceForEachFileThatFails) {
  Saves saves;
  std::vector<Asked> asked;
  EXPECT_TRUE(TClosingSaves::Run(saves.steps, [&](const std::string& reason, bool letterLost) {
    asked.push_back({reason, letterLost});
    return true;
  }));
  EXPECT_EQ(saves.ran, (std::vector<std::string>{"lists", "settings", "draft"}));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[1].letterLost);
  EXPECT_NE(CloseAnywayQuestion(true).find("письмо"), std::string::npos);
  EXPECT_EQ(CloseAnywayQuestion(false).find("письмо"), std::string::npos);
}

TEST(ClosingSaves, SavesThatAllWorkCloseWithoutAQuestion) {
  int runs = 0;
  const std::vector<ClosingSave> steps{{[&] { ++runs; }}, {[&] { ++runs; }, true}};
  EXPECT_TRUE(TClosingSaves::Run(steps, [](const std::string&, bool) -> bool {
    ADD_FAILURE() << "asked";
    return false;
  }));
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace quillet
