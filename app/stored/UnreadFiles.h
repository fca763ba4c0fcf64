#pragma once
// The stored files (settings, lists, draft) that exist but could not be read
// when the window started. The user hears of them once, at start; and since
// what the window shows is not what they hold, none of them is written over,
// so nothing that was there is replaced by empty boxes.

#include <set>
#include <string>
#include <vector>

namespace quillet {

class TUnreadFiles {
 public:
  // path: as the saving code names the file; message: the reading error.
  void Add(const std::string& path, const std::string& message);

  bool Empty() const { return messages_.empty(); }
  const std::set<std::string>& Paths() const { return paths_; }

  // The start-up notice (UTF-8): one Russian line saying what follows, then
  // each file's error on a line of its own.
  std::string Notice() const;

 private:
  std::set<std::string> paths_;
  std::vector<std::string> messages_;
};

// Why a file the window could not read at start is not saved (English, as the
// other file errors are).
inline constexpr const char* kLeftAsItWas =
    "It could not be read when the program started, so it is left as it was";

}  // namespace quillet
