#include "mail/BodyTransfer.h"

namespace quillet {

TBodyTransfer ChooseBodyTransfer(const StringList& body, bool serverTakes8Bit) {
  bool eightBit = false;
  for (const std::string& line : body) {
    size_t lineLength = 0;
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte == 0) return TBodyTransfer::quotedPrintable;
      if (byte == '\r' || byte == '\n') {
        lineLength = 0;
        continue;
      }
      if (++lineLength > kMaxBodyLineBytes) return TBodyTransfer::quotedPrintable;
      eightBit = eightBit || byte >= 0x80;
    }
  }
  if (!eightBit) return TBodyTransfer::bit7;
  return serverTakes8Bit ? TBodyTransfer::bit8 : TBodyTransfer::quotedPrintable;
}

std::string_view BodyTransferName(TBodyTransfer transfer) {
  switch (transfer) {
    case TBodyTransfer::bit7: return "7bit";
    case TBodyTransfer::bit8: return "8bit";
    case TBodyTransfer::quotedPrintable: return "quoted-printable";
  }
  return "8bit";
}

}  // namespace quillet
