// The autoconfig document as expat reads it, and the placeholders of its
// user names.

#include <gtest/gtest.h>

#include "app/discovery/AutoconfigDocument.h"

namespace quillet {
namespace {

// The document mixes a POP3 server, which reading must drop, an IMAP hostname that keeps its
// placeholder, an SMTP hostname padded with spaces, and a second SMTP server whose port 99999 is
// out of range.
const char* const kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<clientConfig version="1.1">
  <emailProvider id="example.test">
    <domain>example.test</domain>
    <incomingServer type="pop3"><hostname>pop.example.test</hostname><port>995</port></incomingServer>
    <incomingServer type="imap">
      <hostname>imap.%EMAILDOMAIN%</hostname>
      <port>993</port>
      <socketType>SSL</socketType>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname> smtp.example.test </hostname>
      <port>587</port>
      <socketType>STARTTLS</socketType>
      <username>%EMAILLOCALPART%</username>
      <authentication>password-cleartext</authentication>
    </outgoingServer>
    <outgoingServer type="smtp">
      <hostname>backup.example.test</hostname>
      <port>99999</port>
      <socketType>SSL</socketType>
    </outgoingServer>
  </emailProvider>
</clientConfig>)";

TEST(AutoconfigDocument, ReadsServersInOrder) {
  std::string error;
  const auto document = ReadAutoconfig(kDocument, error);
  ASSERT_TRUE(document) << error;
  // Both outgoingServer entries are kept in document order, and the second is read even though its
  // port is unusable.
  ASSERT_EQ(document->smtp.size(), 2u);
  // The spaces around this hostname in the document are trimmed away.
  EXPECT_EQ(document->smtp[0].hostname, "smtp.example.test");
  EXPECT_EQ(document->smtp[0].port, 587);
  EXPECT_TRUE(IsStartTls(document->smtp[0].socketType));
  // Reading leaves placeholders as written; they are filled against an address by
  // FillPlaceholders.
  EXPECT_EQ(document->smtp[0].username, "%EMAILLOCALPART%");
  EXPECT_EQ(document->smtp[1].port, 0) << "a port out of range is no port";
  ASSERT_EQ(document->imap.size(), 1u) << "POP3 is not the Sent copy's server";
  EXPECT_EQ(document->imap[0].hostname, "imap.%EMAILDOMAIN%");
  EXPECT_TRUE(IsImplicitTls(document->imap[0].socketType));
}

TEST(AutoconfigDocument, RefusesWhatIsNoSettingsDocument) {
  const struct {
    const char* xml;
    const char* error;
  } cases[] = {
      {"<clientConfig><emailProvider><outgoingServer type=\"smtp\">", "broken XML"},
      {"<html><body>Not found</body></html>", "not a clientConfig"},
      {"", "broken XML"},
      {"<!DOCTYPE clientConfig [<!ENTITY a \"aaaa\">]><clientConfig>&a;</clientConfig>", "DTD"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadAutoconfig(c.xml, error)) << c.xml;
    // Each error only has to contain the case's keyword, so the wording around it may change.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.xml << ": " << error;
  }
}

TEST(AutoconfigDocument, FillsPlaceholders) {
  EXPECT_EQ(FillPlaceholders("%EMAILADDRESS%", "ivan@example.test"), "ivan@example.test");
  EXPECT_EQ(FillPlaceholders("%EMAILLOCALPART%", "ivan@example.test"), "ivan");
  // Only the known placeholders are replaced; %PORT% passes through untouched.
  EXPECT_EQ(FillPlaceholders("smtp.%EMAILDOMAIN%:%PORT%", "ivan@example.test"), "smtp.example.test:%PORT%");
  // With two @ signs the local part runs up to the last one, and the domain is what follows it.
  EXPECT_EQ(FillPlaceholders("%EMAILLOCALPART%", "a@b@example.test"), "a@b");
}

}  // namespace
}  // namespace quillet
