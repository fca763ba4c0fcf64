#pragma once
// Regular expressions (ECMAScript grammar) for the tests, compiled in this one
// file: <regex> adds half a minute to the build of every file that takes it.

#include <string>
#include <vector>

namespace quillet::testing {

// Whether the pattern matches the whole text.
bool MatchesWhole(const std::string& text, const std::string& pattern);
// Whether the pattern matches somewhere in the text.
bool MatchesSomewhere(const std::string& text, const std::string& pattern);
// The first match in the text and its groups (the whole match first); empty
// when there is none.
std::vector<std::string> FirstMatch(const std::string& text, const std::string& pattern);
// Every match replaced by the format ("$1" for a group).
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& format);

}  // namespace quillet::testing
