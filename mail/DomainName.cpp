/*
 * Turns a UTF-8 domain into its ASCII form with libidn2, and applies that to the part of an
 * address after its last "@".
 */
#include "mail/DomainName.h"

#include <idn2.h>

#include <memory>

#include "platform/Errors.h"
#include "platform/TextUtils.h"

namespace quillet {

std::string AsciiDomain(std::string_view utf8Domain) {
  if (IsAscii(utf8Domain)) return std::string(utf8Domain);
  // idn2_to_ascii_8z reads a NUL-terminated string, which a string_view does not promise.
  const std::string input(utf8Domain);
  char* output = nullptr;
  // Non-transitional UTS 46 processing: "ß" and "ς" stay themselves, as IDNA 2008 wants.
  const int result = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  // Taking ownership before the check means libidn2's output is also freed when the exception is
  // thrown.
  const std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
  if (result != IDN2_OK) {
    throw EQlEmailParseError("The domain \"" + input + "\" has no ASCII form: " +
                             idn2_strerror(result));
  }
  return owned.get();
}

std::string AsciiDomainAddress(std::string_view utf8Address) {
  const size_t at = utf8Address.rfind('@');
  // Without an "@" the whole text is returned unchanged, not treated as a domain.
  if (at == std::string_view::npos) return std::string(utf8Address);
  return std::string(utf8Address.substr(0, at + 1)) + AsciiDomain(utf8Address.substr(at + 1));
}

}  // namespace quillet
