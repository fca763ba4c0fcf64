/*
 * Writes mailboxes for address headers. A display name of printable ASCII goes into a quoted
 * string, any other name into RFC 2047 encoded words, and a list joins its mailboxes with ", ".
 */
#include "mail/AddressEncoding.h"

namespace quillet {

namespace {

bool NeedsEncoding(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Only bytes 32 to 126 pass; a control or any UTF-8 byte sends the whole name through
    // EncodeWords.
    if (byte < 32 || byte >= 127) return true;
  }
  return false;
}

std::string Quoted(std::string_view name) {
  std::string result = "\"";
  for (const char c : name) {
    // Example: the name A "B" becomes "A \"B\"".
    if (c == '\\' || c == '"') result += '\\';
    result += c;
  }
  return result + "\"";
}

}  // namespace

std::string EncodeMailbox(const TQlEMailAddressItem& item, char letter, TTransfer transfer,
                          std::string_view charset) {
  // Without a name only the address is written, with no angle brackets.
  if (item.Name().empty()) return item.Address();
  const std::string display = NeedsEncoding(item.Name())
                                  ? EncodeWords(item.Name(), kRfc822Specials, letter, transfer, charset,
                                                THeaderTextKind::phrase)
                                  : Quoted(item.Name());
  return display + " <" + item.Address() + ">";
}

std::string EncodeAddressList(const TQlEMailAddressList& list, char letter, TTransfer transfer,
                              std::string_view charset) {
  std::string text;
  // An empty list gives an empty string.
  for (int i = 0; i < list.Count(); ++i) {
    if (i > 0) text += ", ";
    text += EncodeMailbox(list[i], letter, transfer, charset);
  }
  return text;
}

}  // namespace quillet
