#pragma once
// The SIZE extension of SMTP (RFC 1870): the limit a server announces in its
// EHLO reply, and the refusal of a letter that exceeds it before its
// envelope is sent.

#include <cstdint>
#include <optional>

#include "platform/Errors.h"
#include "platform/TextUtils.h"

namespace quillet {

// The limit of a "SIZE" or "SIZE <number>" line of the EHLO reply: nullopt
// when no line offers SIZE, 0 when the server states no limit (RFC 1870
// section 4), as it does for a number it cannot state.
std::optional<uint64_t> OfferedSizeLimit(const StringList& ehloLines);

// Raises EQlMessageTooLarge, naming both sizes in MB, when a limit is stated
// and the message exceeds it.
void CheckSizeLimit(uint64_t messageSize, uint64_t limit);

// The MAIL FROM parameter " SIZE=<size>".
std::string SizeParameter(uint64_t messageSize);

// The server announced a size limit (RFC 1870) that the letter exceeds; the
// message gives both sizes.
class EQlMessageTooLarge : public EQlMessageException {
 public:
  using EQlMessageException::EQlMessageException;
};

}  // namespace quillet
