/*
 * Reads the SIZE limit from the lines of an EHLO reply, refuses a message larger than a stated
 * limit with both sizes given in MB and in bytes, and builds the SIZE parameter of MAIL FROM.
 */
#include "smtp/SizeExtension.h"

#include <cstdio>
#include <string_view>

#include "platform/Errors.h"

namespace quillet {

namespace {

// Divides by 1024 × 1024 and keeps one decimal, so 1572864 bytes gives "1.5 MB".
std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// The decimal number that is the whole text, or 0 for anything else.
uint64_t StatedLimit(std::string_view text) {
  // At most 19 digits, so value * 10 + digit stays below the largest uint64_t; longer or empty
  // text counts as no stated limit.
  if (text.empty() || text.size() > 19) return 0;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<uint64_t> OfferedSizeLimit(const StringList& ehloLines) {
  for (const std::string& line : ehloLines) {
    const std::string text = Trim(line);
    const std::string_view keyword = std::string_view(text).substr(0, 4);
    // A line shorter than four characters yields a shorter keyword and fails here.
    if (!SameTextAscii(keyword, "SIZE")) continue;
    if (text.size() == 4) return 0;
    // "SIZEX" and the like are skipped; the first real SIZE line decides.
    if (text[4] != ' ') continue;
    return StatedLimit(Trim(text.substr(5)));
  }
  return std::nullopt;
}

void CheckSizeLimit(uint64_t messageSize, uint64_t limit) {
  // A limit of 0 takes any size, and a message exactly at the limit passes.
  if (limit == 0 || messageSize <= limit) return;
  throw EQlMessageTooLarge("The letter is " + Megabytes(messageSize) + " (" +
                           std::to_string(messageSize) +
                           " bytes), and the server takes letters of at most " +
                           Megabytes(limit) + " (" + std::to_string(limit) +
                           " bytes); nothing was sent.");
}

std::string SizeParameter(uint64_t messageSize) {
  return " SIZE=" + std::to_string(messageSize);
}

}  // namespace quillet
