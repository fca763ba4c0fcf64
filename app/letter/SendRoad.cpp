#include "app/letter/SendRoad.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/letter/Attachment.h"
#include "app/letter/AttachmentTyping.h"
#include "app/letter/BccCopy.h"
#include "app/letter/FlowedText.h"
#include "app/letter/LetterCharset.h"
#include "mail/BodyTransfer.h"
#include "mail/DomainName.h"
#include "mail/Message.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/RandomHex.h"
#include "platform/SystemLocale.h"
#include "smtp/MessageSize.h"
#include "smtp/OAuthSasl.h"
#include "smtp/SMTP.h"

namespace quillet {

namespace {

// The right side of the Message-ID: the sender's domain, never this machine's
// name; "localhost" when the sender has no usable domain (RFC 5322 section
// 3.6.4 asks for a dot-atom there).
std::string MessageIdDomain(const std::string& senderAddress) {
  const auto at = senderAddress.rfind('@');
  if (at == std::string::npos) return "localhost";
  const std::string domain = senderAddress.substr(at + 1);
  const bool usable = !domain.empty() && domain.front() != '.' && domain.back() != '.' &&
                      domain.find("..") == std::string::npos &&
                      domain.find_first_not_of(
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._") ==
                          std::string::npos;
  return usable ? domain : "localhost";
}

void RefuseNonUtf8(const char* what) {
  throw EQlMessageException(std::string("The ") + what + " is not UTF-8 text; nothing was sent.");
}

void RequireUtf8(const std::string& text, const char* what) {
  if (!IsValidUtf8(text)) RefuseNonUtf8(what);
}

void RequireUtf8(const LetterForm& form) {
  RequireUtf8(form.server, "server name");
  RequireUtf8(form.portText, "port");
  RequireUtf8(form.login, "login");
  RequireUtf8(form.password, "password");
  RequireUtf8(form.sender, "sender");
  RequireUtf8(form.recipient, "recipient");
  RequireUtf8(form.cc, "copy recipient");
  RequireUtf8(form.bcc, "blind copy recipient");
  RequireUtf8(form.replyTo, "reply address");
  RequireUtf8(form.subject, "subject");
  for (const auto& line : form.lines) RequireUtf8(line, "letter's text");
  if (!form.text.IsValidUtf8()) RefuseNonUtf8("letter's text");
}

// Text after lines joins the list, so the body is held one way only.
void JoinTextToLines(LetterForm& form) {
  if (form.lines.empty() || form.text.Empty()) return;
  form.text.ForEachLine([&form](std::string_view line) { form.lines.emplace_back(line); });
  form.text = LineText();
}

// The item's domain in ASCII, taken from UTF-8 (the code page's bytes first
// become UTF-8).
void UseAsciiDomain(TQlEMailAddressItem& item, bool utf8) {
  if (IsAscii(item.Address())) return;
  const std::string address = utf8 ? item.Address() : AnsiToUtf8(item.Address());
  const std::string converted = AsciiDomainAddress(address);
  // A non-ASCII local part stays: it needs SMTPUTF8 and a UTF-8 letter.
  item.SetAddress(utf8 ? converted : Utf8ToAnsi(converted));
}

void UseAsciiDomains(TQlEMailAddressList& list, bool utf8) {
  for (int i = 0; i < list.Count(); ++i) UseAsciiDomain(list[i], utf8);
}

void ParseAddresses(TQlMessage& message, const LetterTexts& texts) {
  const LetterHeaderTexts& header = texts.header;
  message.From().SetText(header.sender);
  UseAsciiDomain(message.From(), texts.utf8);
  const std::pair<TQlEMailAddressList*, const std::string*> lists[] = {
      {&message.Recipients(), &header.recipient},
      {&message.CCList(), &header.cc},
      {&message.BccList(), &header.bcc},
      {&message.ReplyTo(), &header.replyTo}};
  for (const auto& [list, text] : lists) {
    list->SetAddressListText(*text);
    UseAsciiDomains(*list, texts.utf8);
  }
}

// A non-ASCII mailbox anywhere in the header, Reply-To included, needs UTF-8
// header text (RFC 6532).
bool NeedsUtf8Header(TQlMessage& message) {
  if (HasNonAsciiAddress(message)) return true;
  for (int i = 0; i < message.ReplyTo().Count(); ++i) {
    if (!IsAscii(message.ReplyTo()[i].Address())) return true;
  }
  return false;
}

void UseUtf8Headers(TQlMessage& message) {
  message.SetOnInitializeISO([](TTransfer& transfer, char& encoding, std::string& charset) {
    transfer = TTransfer::bit8;
    encoding = 'B';  // a Cyrillic letter takes 2.7 characters in B, 6 in Q
    charset = kUtf8CharSet;
  });
}

bool IsFlowed(const LetterForm& form) {
  return std::find(form.softBreaks.begin(), form.softBreaks.end(), true) != form.softBreaks.end();
}

bool HasLineBreak(const std::string& line) { return FindLineBreak(line) != std::string::npos; }

// A stored line holding a line break stands for the lines it splits into, as
// the lines joined into one text, each followed by CR LF, would split.
StringList SplitStoredLines(StringList lines) {
  const auto broken = std::find_if(lines.begin(), lines.end(), HasLineBreak);
  if (broken == lines.end()) return lines;
  StringList split(std::make_move_iterator(lines.begin()), std::make_move_iterator(broken));
  for (auto line = broken; line != lines.end(); ++line) {
    if (!HasLineBreak(*line)) {
      split.push_back(std::move(*line));
      continue;
    }
    for (std::string& piece : SplitLines(*line + "\r\n")) split.push_back(std::move(piece));
  }
  return split;
}

StringList BodyLines(LetterForm& form) {
  if (IsFlowed(form)) return FlowedLines(form.lines, form.softBreaks);
  return SplitStoredLines(std::move(form.lines));
}

// Each file is checked before anything is built or sent.
std::vector<AttachmentFile> CheckAttachments(const std::vector<std::string>& paths) {
  std::vector<AttachmentFile> files;
  files.reserve(paths.size());
  for (const std::string& path : paths) files.push_back(CheckAttachment(path));
  return files;
}

// The parts go in before their types are known; SetAttachmentTypes gives them.
void AttachFiles(TQlMessage& message, const std::vector<AttachmentFile>& files) {
  for (const AttachmentFile& file : files) message.Attachments().push_back(MessageAttachment(file));
}

void SetAttachmentTypes(TQlMessage& message, TAttachmentTyping& typing) {
  const std::vector<AttachmentFile>& typed = typing.Wait();
  for (size_t i = 0; i < typed.size(); ++i) {
    message.Attachments()[i].contentType = typed[i].contentType;
    message.Attachments()[i].charset = typed[i].charset;
  }
}

std::unique_ptr<TQlMessage> BuildMessage(LetterForm& form, const std::vector<AttachmentFile>& files) {
  const bool flowed = IsFlowed(form);
  auto message = std::make_unique<TQlMessage>();
  AttachFiles(*message, files);
  const LetterHeaderTexts header{form.sender, form.recipient, form.cc, form.bcc, form.replyTo,
                                 form.subject};
  LetterTexts texts = ChooseLetterCharset(header, BodyLines(form), std::move(form.text));
  ParseAddresses(*message, texts);
  // An address that needs SMTPUTF8 (its domain is ASCII by now) makes the
  // whole letter UTF-8 (RFC 6532).
  if (!texts.utf8 && NeedsUtf8Header(*message)) {
    texts = Utf8LetterTexts(header, AnsiLinesToUtf8(std::move(texts.lines)),
                            AnsiLinesToUtf8(std::move(texts.text)));
    ParseAddresses(*message, texts);
  }
  message->SetBody(std::move(texts.lines));
  if (!texts.text.Empty()) message->SetBodyText(std::move(texts.text));
  message->SetSubject(texts.header.subject);
  // Say which charset the body is in, so readers can show it.
  message->SetContentType(flowed ? "text/plain; format=flowed" : "text/plain");
  message->SetCharSet(texts.utf8 ? std::string(kUtf8CharSet) : CodePageMimeName(AnsiCodePage()));
  if (texts.utf8) UseUtf8Headers(*message);
  message->SetAutoTransferEncoding(true);
  message->ExtraHeaders().SetHeader(
      "Message-ID", "<" + RandomHex128() + "@" + MessageIdDomain(message->From().Address()) + ">");
  return message;
}

// A port the transport would wrap to its low 16 bits would reach some other
// service; refused before anything is sent.
int32_t PortNumber(const std::string& portText) {
  const int32_t port = StrToInt(portText);
  if (port < 1 || port > 65535) throw EQlInvalidPort(port);
  return port;
}

// What can be refused without a server is refused before the connection opens.
void CheckLocally(TQlMessage& message) {
  message.BuildHeaders();
  TQlSMTP::CheckEnvelope(message);
}

// SASL names the OAuth account in UTF-8, whatever the code page.
void ConfigureOAuth(TQlSMTP& client, const LetterForm& form) {
  client.SetAuthenticationType(TAuthenticationType::atOAuth);
  client.SetUsername(form.login);
  client.SetPassword(std::string());
  client.SetOAuthToken(form.oauthToken);
}

void ConfigureClient(TQlSMTP& client, const LetterForm& form) {
  if (form.oauthToken.empty()) {
    client.SetAuthenticationType(TAuthenticationType::atLogin);
    client.SetUsername(InAnsiCodePageIfItFits(form.login));
    client.SetPassword(InAnsiCodePageIfItFits(form.password));
    client.SetOAuthToken(std::string());
  } else {
    ConfigureOAuth(client, form);
  }
  client.SetHost(AsciiDomain(form.server));
  client.SetPort(PortNumber(InAnsiCodePageIfItFits(form.portText)));
  client.SetReadTimeout(kSendReadTimeoutMs);
  client.SetAllowPlainPassword(form.allowPlainPassword);
}

// Ends the conversation; a failed QUIT is never the news: either Deliver's own
// error is, or the letter was accepted and the send succeeded.
void CloseQuietly(TQlSMTP& client) noexcept {
  try {
    client.CloseSession();
  } catch (...) {
  }
}

// The files are typed while the connection opens.
void OpenDeliverClose(TQlSMTP& client, TQlMessage& message, TAttachmentTyping& typing) {
  client.OpenSession(kSendConnectTimeoutMs);
  try {
    SetAttachmentTypes(message, typing);
    client.Deliver(message);
  } catch (...) {
    CloseQuietly(client);
    throw;
  }
  CloseQuietly(client);
}

// Each failed login counts against the account at the provider, and a
// server may hold or refuse the next one for a while: the same token is never
// offered twice, and until the new one is taken the first refusal is the
// news, not what the second attempt met.
void RetryWithRenewedToken(TQlSMTP& client, TQlMessage& message, const LetterForm& form,
                           const EQlOAuthRefused& refusal) {
  const std::string renewed = form.renewOAuthToken();
  if (renewed.empty() || renewed == form.oauthToken) throw refusal;
  client.SetOAuthToken(renewed);
  try {
    client.OpenSession(kSendConnectTimeoutMs);
  } catch (...) {
    throw refusal;
  }
  try {
    client.Deliver(message);
  } catch (...) {
    const bool loggedIn = client.AuthDone();
    CloseQuietly(client);
    if (!loggedIn) throw refusal;
    throw;
  }
  CloseQuietly(client);
}

}  // namespace

uint64_t LetterSize(LetterForm form) {
  JoinTextToLines(form);
  RequireUtf8(form);
  const std::vector<AttachmentFile> files = CheckAttachments(form.attachments);
  TAttachmentTyping typing(files);
  const std::unique_ptr<TQlMessage> message = BuildMessage(form, files);
  CheckLocally(*message);
  SetAttachmentTypes(*message, typing);
  const TBodyTransfer transfer = ChooseBodyTransfer(*message, true);
  message->SetContentTransferEncoding(std::string(BodyTransferName(transfer)));
  return MessageSize(*message);
}

void SendLetter(TQlSMTP& client, LetterForm form) {
  JoinTextToLines(form);
  RequireUtf8(form);
  const std::vector<AttachmentFile> files = CheckAttachments(form.attachments);
  TAttachmentTyping typing(files);
  const std::unique_ptr<TQlMessage> message = BuildMessage(form, files);
  ConfigureClient(client, form);
  CheckLocally(*message);
  const TBccCopyInstalled bccCopy(client, message->BccHeaderLines());
  try {
    OpenDeliverClose(client, *message, typing);
  } catch (const EQlOAuthRefused& refusal) {
    // The refusal came at AUTH, before the envelope: a token that expired
    // between its issue and its use is renewed once, and nothing goes twice.
    if (!form.renewOAuthToken) throw;
    RetryWithRenewedToken(client, *message, form, refusal);
  }
}

}  // namespace quillet
