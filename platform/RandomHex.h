#pragma once
// Names that must not repeat: Message-IDs and MIME boundaries.

#include <string>

namespace quillet {

// 128 bits from the system's random source as 32 lower-case hex digits.
std::string RandomHex128();

}  // namespace quillet
