/*
 * Wraps std::regex: each call compiles the pattern anew with the default ECMAScript grammar, and
 * an invalid pattern throws std::regex_error.
 */
#include "support/TextPatterns.h"

#include <regex>

namespace quillet::testing {

namespace {

// Copies every submatch in order; a group that took no part in the match becomes an empty string.
std::vector<std::string> Groups(const std::smatch& match) {
  std::vector<std::string> groups;
  for (const auto& group : match) groups.push_back(group.str());
  return groups;
}

}  // namespace

bool MatchesWhole(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

bool MatchesSomewhere(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

// Finds the leftmost match only.
std::vector<std::string> FirstMatch(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return {};
  return Groups(match);
}

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& format) {
  return std::regex_replace(text, std::regex(pattern), format);
}

}  // namespace quillet::testing
