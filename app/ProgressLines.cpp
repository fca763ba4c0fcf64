/*
 * Begin stores the total and the start time; Progress prints only when a second has passed since
 * Begin or the last line.
 */
#include "app/ProgressLines.h"

namespace quillet {

void ProgressLines::Begin(int64_t total) {
  total_ = total;
  last_ = clock_();
}

void ProgressLines::Progress(int64_t sent) {
  const auto now = clock_();
  if (now - last_ < std::chrono::seconds(1)) return;
  last_ = now;
  print_("Sent " + std::to_string(sent) + " of " + std::to_string(total_) + " bytes.");
}

}  // namespace quillet
