#pragma once
// What a server keeps of a message's data phase, for writer tests: the
// lines the writer's copy receives, and the sent bytes with their dot-stuffing
// undone (RFC 5321 section 4.5.2).

#include <string>

#include "smtp/MessageClient.h"

namespace quillet::testing {

// Gathers every line handed to the message copy, each ended by CR LF.
class CollectedCopy : public TQlMessageSink {
 public:
  void MessageLine(const std::string& line) noexcept override { text += line + "\r\n"; }
  std::string text;
};

// The data bytes with the leading dot of each stuffed line taken off.
std::string Unstuffed(const std::string& wire);

}  // namespace quillet::testing
