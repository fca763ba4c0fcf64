/*
 * ProgressLines gets its output and its clock through two callbacks, so these tests drive a clock
 * moved by hand: Begin takes the total, and Progress prints at most one line per full second.
 */
#include "app/ProgressLines.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using std::chrono::milliseconds;

// A write of 3.5 seconds with progress every 100 ms: a line a second, none before.
TEST(ProgressLines, AtMostOneLineASecond) {
  // The clock lambda reads now by reference, so moving now moves the clock ProgressLines sees.
  std::chrono::steady_clock::time_point now{};
  std::vector<std::string> printed;
  ProgressLines lines([&](const std::string& line) { printed.push_back(line); },
                      [&] { return now; });
  lines.Begin(3500);
  for (int step = 1; step <= 35; ++step) {
    now += milliseconds(100);
    lines.Progress(step * 100);
  }
  EXPECT_EQ(printed, (std::vector<std::string>{"Sent 1000 of 3500 bytes.", "Sent 2000 of 3500 bytes.",
                                               "Sent 3000 of 3500 bytes."}));
}

TEST(ProgressLines, ShortWritePrintsNothing) {
  std::chrono::steady_clock::time_point now{};
  int printed = 0;
  ProgressLines lines([&](const std::string&) { ++printed; }, [&] { return now; });
  lines.Begin(100);
  // 999 ms is one short of a second, so even finished progress prints nothing.
  now += milliseconds(999);
  lines.Progress(100);
  EXPECT_EQ(printed, 0);
}

}  // namespace
}  // namespace quillet
