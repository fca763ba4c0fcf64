#pragma once
// Text from a server or a provider, made safe to show in a box or on a
// terminal: cut to a length on a character's boundary, and every character
// that would act instead of being seen written as an escape - the C0 and C1
// controls, DEL, the line and paragraph separators and the marks that turn
// the direction of text (U+202E and its kin) - as are bytes that are no
// UTF-8. What comes out is always valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet {

// Characters below U+0080 as "\xHH", others as "\uHHHH", a stray byte as
// "\xHH"; the result is at most maxBytes long.
std::string ShownText(std::string_view text, std::size_t maxBytes);

}  // namespace quillet
