#pragma once
// What a close does when a stored file cannot be written (a full disk, a
// read-only file, a folder in its place): the user is told why and chooses
// between closing anyway and keeping the window - rather than meeting the
// same error at every attempt to close, with no way out but killing the
// program.

#include <functional>
#include <string>
#include <vector>

namespace quillet {

struct ClosingSave {
  std::function<void()> save;  // raises on failure
  bool keepsLetter = false;    // the draft: a failure loses the typed letter
};

class TClosingSaves {
 public:
  // reason: the error's message; returns true to close all the same.
  using Ask = std::function<bool(const std::string& reason, bool letterLost)>;

  // Runs the saves in order. A save that fails asks; "keep the window" stops
  // there (false), "close" goes on with the saves after it, each of which may
  // ask in its turn. True when the window may close. Errors other than
  // Exception (the system's own tree) pass through.
  static bool Run(const std::vector<ClosingSave>& saves, const Ask& ask);
};

// The line above the reason (UTF-8, Russian).
inline constexpr const char* kCloseSaveFailed = "Не удалось сохранить файл:";
// The question under the reason (UTF-8, Russian), naming what would be lost.
std::string CloseAnywayQuestion(bool letterLost);

}  // namespace quillet
