#include "app/window/LetterMeasure.h"

#include <sys/stat.h>

namespace quillet {

// TEMPORARY estimate until the send road measures the message itself.
std::optional<std::uint64_t> LetterSize(const LetterForm& form) {
  std::uint64_t size = 0;
  for (const auto& line : form.lines) size += line.size() + 2;
  for (const auto& path : form.attachments) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    const auto bytes = static_cast<std::uint64_t>(info.st_size);
    size += (bytes + 2) / 3 * 4 + ((bytes + 2) / 3 * 4 + 75) / 76 * 2;
  }
  return size;
}

}  // namespace quillet
