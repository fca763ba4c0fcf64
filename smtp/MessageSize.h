#pragma once
// The size of a message as RFC 1870 section 4 counts it: every byte of its
// lines (MessageText.h) with CR LF line ends, before dot-stuffing and without
// the final "." line. Counted without reading an attachment (its source's
// Size gives its Base64 length) or a body held as one text.

#include <cstdint>

#include "mail/Message.h"
#include "smtp/MessageText.h"

namespace quillet {

uint64_t MessageSize(const TQlMessageText& text);
// The size of the message's text as it would be described now; raises what
// BuildHeaders raises.
uint64_t MessageSize(TQlMessage& message);

}  // namespace quillet
