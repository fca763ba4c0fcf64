/*
 * Reverses SMTP dot-stuffing: splits the sent bytes at each CR LF and drops one leading dot from
 * every line that starts with two dots.
 */
#include "support/DataPhase.h"

namespace quillet::testing {

std::string Unstuffed(const std::string& wire) {
  std::string data;
  for (size_t start = 0; start < wire.size();) {
    const size_t end = wire.find("\r\n", start);
    const size_t next = end == std::string::npos ? wire.size() : end + 2;
    const size_t skip = wire.compare(start, 2, "..") == 0 ? 1 : 0;
    data.append(wire, start + skip, next - start - skip);
    start = next;
  }
  return data;
}

}  // namespace quillet::testing
