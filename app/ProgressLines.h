#pragma once
// The progress of a long write as lines for a terminal: "Sent N of M bytes.",
// at most one a second, the first a second after the write began, so a short
// write prints none.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace quillet {

class ProgressLines {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Print = std::function<void(const std::string& line)>;

  explicit ProgressLines(Print print, Clock clock = [] { return std::chrono::steady_clock::now(); })
      : print_(std::move(print)), clock_(std::move(clock)) {}

  void Begin(int64_t total);
  void Progress(int64_t sent);

 private:
  Print print_;
  Clock clock_;
  int64_t total_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace quillet
