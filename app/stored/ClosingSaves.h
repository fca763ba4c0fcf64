#pragma once
// What a close does when stored files cannot be written (a full disk, a
// read-only file, a folder in its place): the user is told why and chooses
// between closing anyway and keeping the window - rather than meeting the
// same error at every attempt to close, with no way out but killing the
// program. Every file is tried first, so the one question names every file
// that will not be saved.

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
  // reasons: the failed saves' messages, in order; returns true to close all
  // the same.
  using Ask = std::function<bool(const std::vector<std::string>& reasons, bool letterLost)>;

  // Runs every save in order, then asks once if any failed. True when the
  // window may close: nothing failed, or the answer was to close. Errors
  // other than Exception (the system's own tree) pass through.
  static bool Run(const std::vector<ClosingSave>& saves, const Ask& ask);
};

// The line above the reasons (UTF-8, Russian), for that many files.
std::string CloseSaveFailedLine(std::size_t files);
// The question under the reasons (UTF-8, Russian), naming what would be lost.
std::string CloseAnywayQuestion(bool letterLost);

}  // namespace quillet
