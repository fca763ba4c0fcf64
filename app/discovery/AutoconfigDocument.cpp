/*
 * Reads an autoconfig XML document with expat into the SMTP outgoing and IMAP incoming servers it
 * lists. ReadAutoconfig hands one Reading to the element and text handlers, which track the
 * nesting depth, open a server entry at the third level and store each direct child's trimmed text
 * when that child closes. A document that declares a DTD or an entity is stopped and refused, and
 * one whose root is not clientConfig is rejected after parsing. FillPlaceholders puts the parts of
 * an address into such texts, and the two socket-type tests sort a server's security by name.
 */
#include "app/discovery/AutoconfigDocument.h"

#include <expat.h>

#include <charconv>
#include <cstring>
#include <memory>

#include "platform/TextUtils.h"

namespace quillet {
namespace {

struct ParserDeleter {
  void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};

// Shared by every handler through the parser's user data; depth counts open elements, so the root
// sits at 1 and server elements at 3.
struct Reading {
  XML_Parser parser = nullptr;
  int depth = 0;
  bool rootSeen = false;
  bool rootIsClientConfig = false;
  bool refused = false;  // a DTD or an entity declaration
  // The server element being read, its kind, and the text of its child.
  AutoconfigServer* server = nullptr;
  int serverDepth = 0;
  std::string field;
  std::string text;
  AutoconfigDocument document;
};

std::string_view Attribute(const XML_Char** attributes, std::string_view name) {
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (name == attributes[i]) return attributes[i + 1];
  }
  return {};
}

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& r = *static_cast<Reading*>(data);
  ++r.depth;
  const std::string_view element = name;
  if (!r.rootSeen) {
    r.rootSeen = true;
    r.rootIsClientConfig = element == "clientConfig";
    return;
  }
  // Only a grandchild of the root can open a server, and only while none is open; an element of
  // another name or type leaves server null, so its children are skipped.
  if (r.server == nullptr && r.depth == 3) {
    const std::string type = LowerCaseAscii(Attribute(attributes, "type"));
    // The pointer into the vector stays valid because nothing is added to either list until this
    // server element closes.
    if (element == "outgoingServer" && type == "smtp") r.server = &r.document.smtp.emplace_back();
    if (element == "incomingServer" && type == "imap") r.server = &r.document.imap.emplace_back();
    if (r.server != nullptr) r.serverDepth = r.depth;
    return;
  }
  // Only direct children of the server name a field; text inside deeper elements still joins that
  // child's text, since OnText appends while a field is set.
  if (r.server != nullptr && r.depth == r.serverDepth + 1) {
    r.field = element;
    r.text.clear();
  }
}

void OnEnd(void* data, const XML_Char* /*name*/) {
  auto& r = *static_cast<Reading*>(data);
  if (r.server != nullptr && r.depth == r.serverDepth + 1) {
    const std::string value = Trim(r.text);
    if (r.field == "hostname") r.server->hostname = value;
    if (r.field == "socketType") r.server->socketType = value;
    if (r.field == "username") r.server->username = value;
    if (r.field == "port") {
      int port = 0;
      const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), port);
      // A port that is not whole digits in 1 to 65535 becomes 0: 587 stays 587, while 587x, 70000
      // or an empty text give 0.
      r.server->port = fault == std::errc() && end == value.data() + value.size() && port > 0 &&
                               port <= 65535 ? port : 0;
    }
    r.field.clear();
  }
  // Closing the server element itself ends it, so a later server element at depth 3 starts a new
  // entry.
  if (r.server != nullptr && r.depth == r.serverDepth) r.server = nullptr;
  --r.depth;
}

void OnText(void* data, const XML_Char* text, int length) {
  auto& r = *static_cast<Reading*>(data);
  // Expat may hand one text over in several pieces, hence the appending; text outside a field is
  // dropped.
  if (!r.field.empty()) r.text.append(text, static_cast<size_t>(length));
}

// A document of plain settings has no use for a DTD; refusing one keeps
// entity expansion out altogether.
void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& r = *static_cast<Reading*>(data);
  r.refused = true;
  // Stopping without resume makes XML_Parse fail, and ReadAutoconfig reports that as a refusal
  // because it checks refused before the status.
  XML_StopParser(r.parser, XML_FALSE);
}

void OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
              const XML_Char*, const XML_Char*, const XML_Char*) {
  OnDoctype(data, nullptr, nullptr, nullptr, 0);
}

}  // namespace

std::optional<AutoconfigDocument> ReadAutoconfig(std::string_view xml, std::string& error) {
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) {
    error = "cannot start the XML parser";
    return std::nullopt;
  }
  Reading reading;
  reading.parser = parser.get();
  XML_SetUserData(parser.get(), &reading);
  XML_SetElementHandler(parser.get(), &OnStart, &OnEnd);
  XML_SetCharacterDataHandler(parser.get(), &OnText);
  XML_SetStartDoctypeDeclHandler(parser.get(), &OnDoctype);
  XML_SetEntityDeclHandler(parser.get(), &OnEntity);
  // The whole document goes in one call, marked as the final piece.
  const auto status = XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  if (reading.refused) {
    error = "the document declares a DTD or entities";
    return std::nullopt;
  }
  if (status != XML_STATUS_OK) {
    error = std::string("broken XML at line ") +
            std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
            XML_ErrorString(XML_GetErrorCode(parser.get()));
    return std::nullopt;
  }
  // The root's name is checked last, so broken XML is reported as broken even under another root.
  if (!reading.rootIsClientConfig) {
    error = "not a clientConfig document";
    return std::nullopt;
  }
  return std::move(reading.document);
}

std::string FillPlaceholders(std::string_view text, std::string_view address) {
  const auto at = address.rfind('@');
  const std::string_view local = address.substr(0, at == std::string_view::npos ? 0 : at);
  const std::string_view domain = at == std::string_view::npos ? "" : address.substr(at + 1);
  const std::pair<std::string_view, std::string_view> kinds[] = {
      {"%EMAILADDRESS%", address}, {"%EMAILLOCALPART%", local}, {"%EMAILDOMAIN%", domain}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [placeholder, value] : kinds) {
      if (text.substr(i, placeholder.size()) == placeholder) {
        out += value;
        i += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// Either name, in any ASCII case, counts as implicit TLS; STARTTLS is matched by the test below.
bool IsImplicitTls(std::string_view socketType) {
  return SameTextAscii(socketType, "SSL") || SameTextAscii(socketType, "TLS");
}

bool IsStartTls(std::string_view socketType) { return SameTextAscii(socketType, "STARTTLS"); }

}  // namespace quillet
