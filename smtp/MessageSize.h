#pragma once
// The size of a message as RFC 1870 section 4 counts it: every byte the
// message writer puts on the wire with CR LF line ends, before dot-stuffing
// and without the final "." line. Computed without reading an attachment
// (its source's Size gives its Base64 length), with the header block as
// BuildHeaders gives it now, and the body in the transfer form the message
// carries. Raises what BuildHeaders raises.

#include <cstdint>

#include "mail/Message.h"

namespace quillet {

uint64_t MessageSize(TQlMessage& message);

}  // namespace quillet
