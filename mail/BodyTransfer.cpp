#include "mail/BodyTransfer.h"

#include <algorithm>

namespace quillet {

namespace {

// The longest line on the wire that the stored line gives (a CR or LF in it ends one).
size_t LongestWireLine(std::string_view line) {
  if (line.size() <= kMaxBodyLineBytes) return line.size();
  size_t longest = 0;
  for (size_t start = 0; start <= line.size();) {
    const size_t end = std::min(FindLineBreak(line, start), line.size());
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  return longest;
}

// Whether a wire line the stored line gives begins with "From ".
bool StartsLineWithFrom(std::string_view line) {
  static constexpr std::string_view kFrom = "From ";
  if (line.starts_with(kFrom)) return true;
  for (size_t end = FindLineBreak(line); end < line.size(); end = FindLineBreak(line, end + 1)) {
    if (line.substr(end + 1).starts_with(kFrom)) return true;
  }
  return false;
}

TBodyTransfer Transfer(bool quotedPrintable, bool eightBit, bool serverTakes8Bit) {
  if (quotedPrintable) return TBodyTransfer::quotedPrintable;
  if (!eightBit) return TBodyTransfer::bit7;
  return serverTakes8Bit ? TBodyTransfer::bit8 : TBodyTransfer::quotedPrintable;
}

// The same rules for a text, whose lines hold no line break.
TBodyTransfer TextTransfer(const LineText& text, bool serverTakes8Bit) {
  const bool quotedPrintable =
      text.LongestLine() > kMaxBodyLineBytes || text.HasFromLine() || text.HoldsNul();
  return Transfer(quotedPrintable, !text.IsAscii(), serverTakes8Bit);
}

}  // namespace

TBodyTransfer ChooseBodyTransfer(const StringList& body, bool serverTakes8Bit) {
  bool eightBit = false;
  for (const std::string& line : body) {
    if (line.find('\0') != std::string::npos || LongestWireLine(line) > kMaxBodyLineBytes ||
        StartsLineWithFrom(line)) {
      return TBodyTransfer::quotedPrintable;
    }
    eightBit = eightBit || !IsAscii(line);
  }
  return Transfer(false, eightBit, serverTakes8Bit);
}

TBodyTransfer ChooseBodyTransfer(const TQlMessage& message, bool serverTakes8Bit) {
  const LineText& text = message.BodyText();
  return text.Empty() ? ChooseBodyTransfer(message.Body(), serverTakes8Bit)
                      : TextTransfer(text, serverTakes8Bit);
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
