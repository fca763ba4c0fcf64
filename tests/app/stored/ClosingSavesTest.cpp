/*
 * Tests TClosingSaves::Run, which runs each ClosingSave in order, catches the error a save throws
 * and keeps its message, and then calls the question callback at most once with all those messages
 * and whether a save marked keepsLetter failed. Run returns the callback's answer, or true without
 * asking when no save failed. CloseAnywayQuestion and CloseSaveFailedLine build the question's
 * text.
 */
#include "app/stored/ClosingSaves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Errors.h"

namespace quillet {
namespace {

// One call of the question callback: the reasons it was given and its letterLost flag.
struct Asked {
  std::vector<std::string> reasons;
  bool letterLost;
};

// Three saves, the first and the last (the draft) failing; records what ran.
struct Saves {
  std::vector<std::string> ran;
  // The steps capture this, so a Saves must stay where it was built: a copy would keep lambdas
  // that write into the original's ran.
  std::vector<ClosingSave> steps{
      {[this] { ran.push_back("lists"); throw EFCreateError("Cannot create file \"To.txt\". No space left on device"); }},
      {[this] { ran.push_back("settings"); }},
      {[this] { ran.push_back("draft"); throw EFCreateError("Cannot create file \"Quillet.draft\". Is a directory"); },
       /*keepsLetter=*/true}};
};

// Every save is tried before the one question, which names every failure;
// the answer alone decides whether the window closes.
TEST(ClosingSaves, OneQuestionNamesEveryFailure) {
  // Both answers are tried to show that the answer changes only Run's result, never which saves
  // run or what is asked.
  for (const bool answer : {false, true}) {
    Saves saves;
    std::vector<Asked> asked;
    EXPECT_EQ(TClosingSaves::Run(saves.steps,
                                 [&](const std::vector<std::string>& reasons, bool letterLost) {
                                   asked.push_back({reasons, letterLost});
                                   return answer;
                                 }),
              answer);
    // The throwing first save does not stop the two after it.
    EXPECT_EQ(saves.ran, (std::vector<std::string>{"lists", "settings", "draft"}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].reasons, (std::vector<std::string>{
                                    "Cannot create file \"To.txt\". No space left on device",
                                    "Cannot create file \"Quillet.draft\". Is a directory"}));
    // True because the failing third step is the one built with keepsLetter set.
    EXPECT_TRUE(asked[0].letterLost);
  }
  // The question carries the searched word only when the letter is lost; the failure line is
  // singular for one file and plural for five.
  EXPECT_NE(CloseAnywayQuestion(true).find("письмо"), std::string::npos);
  EXPECT_EQ(CloseAnywayQuestion(false).find("письмо"), std::string::npos);
  EXPECT_EQ(CloseSaveFailedLine(1), "Не удалось сохранить файл:");
  EXPECT_EQ(CloseSaveFailedLine(5), "Не удалось сохранить файлы:");
}

TEST(ClosingSaves, LetterIsLostOnlyWhenTheDraftFails) {
  Saves saves;
  // Dropping the draft leaves only the failing "lists" save, so the question is still asked, but
  // with letterLost false; lost starts true so that a call with false shows.
  saves.steps.pop_back();
  bool lost = true;
  EXPECT_FALSE(TClosingSaves::Run(saves.steps, [&](const std::vector<std::string>&, bool letterLost) {
    lost = letterLost;
    return false;
  }));
  EXPECT_FALSE(lost);
}

TEST(ClosingSaves, SavesThatAllWorkCloseWithoutAQuestion) {
  int runs = 0;
  // The second step keeps the letter but succeeds, so no question is due and the callback fails
  // the test if reached.
  const std::vector<ClosingSave> steps{{[&] { ++runs; }}, {[&] { ++runs; }, true}};
  EXPECT_TRUE(TClosingSaves::Run(steps, [](const std::vector<std::string>&, bool) -> bool {
    ADD_FAILURE() << "asked";
    return false;
  }));
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace quillet
