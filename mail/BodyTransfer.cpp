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

// What the lines seen so far ask of the transfer form.
class TransferScan {
 public:
  void Add(std::string_view line) {
    if (quotedPrintable_) return;
    quotedPrintable_ = line.find('\0') != std::string_view::npos ||
                       LongestWireLine(line) > kMaxBodyLineBytes || StartsLineWithFrom(line);
    eightBit_ = eightBit_ || !IsAscii(line);
  }
  bool QuotedPrintable() const { return quotedPrintable_; }
  TBodyTransfer Result(bool serverTakes8Bit) const {
    if (quotedPrintable_) return TBodyTransfer::quotedPrintable;
    if (!eightBit_) return TBodyTransfer::bit7;
    return serverTakes8Bit ? TBodyTransfer::bit8 : TBodyTransfer::quotedPrintable;
  }

 private:
  bool quotedPrintable_ = false;
  bool eightBit_ = false;
};

}  // namespace

TBodyTransfer ChooseBodyTransfer(const StringList& body, bool serverTakes8Bit) {
  TransferScan scan;
  for (const std::string& line : body) {
    scan.Add(line);
    if (scan.QuotedPrintable()) break;
  }
  return scan.Result(serverTakes8Bit);
}

TBodyTransfer ChooseBodyTransfer(const TQlMessage& message, bool serverTakes8Bit) {
  TransferScan scan;
  message.ForEachBodyLine([&scan](std::string_view line) { scan.Add(line); });
  return scan.Result(serverTakes8Bit);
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
