/*
 * Four 32-bit draws from std::random_device are each printed as eight zero-padded lower-case hex
 * digits, giving 32 digits.
 */
#include "platform/RandomHex.h"

#include <cstdio>
#include <random>

namespace quillet {

std::string RandomHex128() {
  std::random_device source;
  std::string hex;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
    hex += part;
  }
  return hex;
}

}  // namespace quillet
