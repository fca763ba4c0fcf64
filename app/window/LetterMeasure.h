#pragma once
// The size the window shows for the letter before it is sent.

#include <cstdint>
#include <optional>

#include "app/SendRoad.h"

namespace quillet {

// The letter's size in bytes as it would go out now, or nothing when the
// form cannot be made into a letter yet.
std::optional<std::uint64_t> LetterSize(const LetterForm& form);

}  // namespace quillet
