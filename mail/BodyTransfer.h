#pragma once
// The transfer form a plain-text body needs on its way (RFC 2045 section
// 2.7 to 2.8 and 6, RFC 6152, RFC 5322 section 2.1.1).

#include <string_view>

#include "mail/Message.h"
#include "platform/TextUtils.h"

namespace quillet {

enum class TBodyTransfer { bit7, bit8, quotedPrintable };

// The longest line RFC 5322 section 2.1.1 allows, without its CR LF.
inline constexpr size_t kMaxBodyLineBytes = 998;

// 7bit for ASCII lines of at most 998 bytes; 8bit when some byte is 128 or
// above, the lines fit and the server takes 8BITMIME; quoted-printable
// otherwise, and always for a NUL or a line that begins with "From ": mbox
// stores turn such a line into ">From " unless it goes as "=46rom " (RFC 2049
// section 3). A CR or LF inside a stored line ends a line.
TBodyTransfer ChooseBodyTransfer(const StringList& body, bool serverTakes8Bit);
// The same for the message's body, however it is held.
TBodyTransfer ChooseBodyTransfer(const TQlMessage& message, bool serverTakes8Bit);

// "7bit", "8bit" or "quoted-printable": the Content-Transfer-Encoding value.
std::string_view BodyTransferName(TBodyTransfer transfer);

}  // namespace quillet
