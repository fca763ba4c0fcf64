/*
 * Turns lines into format=flowed form. A soft break keeps one trailing space, and a hard one loses
 * all trailing spaces except on the signature separator "-- ". A line that starts with a space,
 * ">" or "From " gets one leading space.
 */
#include "app/letter/FlowedText.h"

namespace quillet {

namespace {

constexpr std::string_view kSignatureSeparator = "-- ";

std::string FlowedLine(std::string line, bool soft) {
  if (soft) {
    if (line.empty() || line.back() != ' ') line += ' ';
  } else if (line != kSignatureSeparator) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  if (!line.empty() && (line.front() == ' ' || line.front() == '>' || line.starts_with("From "))) {
    line.insert(0, 1, ' ');
  }
  return line;
}

}  // namespace

StringList FlowedLines(const StringList& lines, const std::vector<bool>& softBreaks) {
  StringList flowed;
  flowed.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    // The last line is never soft, since no line follows it to join.
    const bool soft = i < softBreaks.size() && softBreaks[i] && i + 1 < lines.size();
    if (lines[i].find_first_of("\r\n") == std::string::npos) {
      flowed.push_back(FlowedLine(lines[i], soft));
      continue;
    }
    // A line holding CR or LF becomes several, and only the last piece keeps the soft break.
    StringList pieces = SplitLines(lines[i]);
    for (size_t k = 0; k < pieces.size(); ++k) {
      flowed.push_back(FlowedLine(std::move(pieces[k]), soft && k + 1 == pieces.size()));
    }
  }
  return flowed;
}

}  // namespace quillet
