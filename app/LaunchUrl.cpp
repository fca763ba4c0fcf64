/*
 * Builds mailto URLs for the desktop. A recipient text is parsed into bare addresses joined by
 * commas, then each part is percent-encoded, with "@" and "," left plain only in address parts.
 * BuildLaunchUrl adds cc and bcc after subject and body, and the author link uses the same
 * builder.
 */
#include "app/LaunchUrl.h"

#include "coders/PercentEncoding.h"
#include "mail/EmailAddress.h"

namespace quillet {

namespace {

constexpr std::string_view kAuthorSite = "https://quillet.example/";
constexpr std::string_view kAuthorMailbox = "author@quillet.example";

// RFC 6068 section 2: the address list of a mailto URL may keep "@" and the
// "," between addresses as they are.
std::string EncodeRecipients(std::string_view utf8) { return PercentEncode(utf8, "@,"); }

std::string MailtoUrl(std::string_view recipient, std::string_view subject,
                      std::string_view body) {
  return "mailto:" + EncodeRecipients(recipient) + "?Subject=" + PercentEncode(subject) + "&Body=" +
         PercentEncode(body);
}

}  // namespace

std::string BareAddressList(std::string_view recipients) {
  TQlEMailAddressList list;
  list.SetAddressListText(recipients);
  std::string joined;
  for (int i = 0; i < list.Count(); ++i) {
    // An entry with no address adds nothing, and a comma goes in only before a second or later
    // address, so no empty item appears.
    if (list[i].Address().empty()) continue;
    if (!joined.empty()) joined += ',';
    joined += list[i].Address();
  }
  return joined;
}

std::string BuildLaunchUrl(std::string_view recipientUtf8, std::string_view subjectUtf8,
                           std::string_view greetingUtf8, std::string_view ccUtf8,
                           std::string_view bccUtf8) {
  std::string url = MailtoUrl(BareAddressList(recipientUtf8), subjectUtf8, greetingUtf8);
  const std::pair<std::string_view, std::string_view> copies[] = {{"&cc=", ccUtf8},
                                                                  {"&bcc=", bccUtf8}};
  for (const auto& [name, list] : copies) {
    const std::string addresses = BareAddressList(list);
    // An empty or address-less cc or bcc text gives no "&cc=" or "&bcc=" at all.
    if (!addresses.empty()) url += std::string(name) + EncodeRecipients(addresses);
  }
  return url;
}

std::string AuthorSiteUrl() { return std::string(kAuthorSite); }

std::string AuthorMailUrl() { return MailtoUrl(kAuthorMailbox, "Впечатления", "Привет, "); }

}  // namespace quillet
