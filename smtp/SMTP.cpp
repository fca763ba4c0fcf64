#include "smtp/SMTP.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "coders/Encoder.h"
#include "mail/BodyTransfer.h"
#include "net/IOHandlerTLS.h"
#include "net/InetAddress.h"
#include "platform/Errors.h"
#include "platform/MachineName.h"
#include "smtp/HelloName.h"
#include "smtp/MessageSize.h"
#include "smtp/OAuthSasl.h"
#include "smtp/SizeExtension.h"

namespace quillet {

namespace {

constexpr int32_t kDefaultSmtpPort = 25;

bool HoldsLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// An address that would end the command line early and inject text of its own.
void CheckEnvelopeAddress(const TQlEMailAddressItem& item, const char* role) {
  if (!HoldsLineBreakOrNul(item.Address())) return;
  throw EQlUnsafeAddress(std::string("The ") + role +
                         " address holds a line break or NUL character and cannot be sent.");
}

void CheckEnvelopeAddresses(const TQlEMailAddressList& list, const char* role) {
  for (int i = 0; i < list.Count(); ++i) CheckEnvelopeAddress(list[i], role);
}

// RFC 3207 section 4, RFC 2920 section 3: the EHLO reply names an extension
// without parameters on a line of its own.
bool OffersExtension(const StringList& replyLines, std::string_view keyword) {
  return std::any_of(replyLines.begin(), replyLines.end(),
                     [&](const std::string& line) { return SameTextAscii(Trim(line), keyword); });
}

std::string RcptToCommand(const TQlEMailAddressItem& item) {
  return "RCPT TO:<" + item.Address() + ">";
}

const TQlReplyCodes kRcptAccepted{250, 251};

std::string Party(const char* role, const TQlEMailAddressItem& item) {
  return std::string(role) + " <" + item.Address() + ">";
}

// The local end of the connection, "" for a transport without a socket.
std::string LocalAddress(const TQlIOHandler* handler) {
  const auto* transport = dynamic_cast<const TQlIOHandlerSocket*>(handler);
  if (transport == nullptr || transport->SocketBinding() == nullptr) return {};
  return transport->SocketBinding()->IP();
}

}  // namespace

TQlSMTP::TQlSMTP() : machineNameSource_(MachineFullName) { SetPort(kDefaultSmtpPort); }

void TQlSMTP::SetAuthenticationType(TAuthenticationType value) {
  authenticationType_ = value;
  if (value != TAuthenticationType::atNone) useEhlo_ = true;
}

void TQlSMTP::SetUseEhlo(bool value) {
  useEhlo_ = value;
  if (!value) authenticationType_ = TAuthenticationType::atNone;
}

void TQlSMTP::OpenSession(int32_t limit) {
  // Before the connect: a slow name lookup must not eat the server's patience.
  machineName_ = heloName_.empty() && machineNameSource_ ? machineNameSource_() : std::string();
  TQlMessageClient::OpenConnection(limit);
  try {
    if (ImplicitTLS()) StartSecurity();
    Greet();
  } catch (...) {
    // The first failure is the one worth reporting; a failed QUIT on a
    // connection that is going down anyway must not replace it.
    try {
      CloseSession();
    } catch (...) {
    }
    throw;
  }
}

void TQlSMTP::Greet() {
  {
    const ReadTimeoutAtLeast longer(*this, stepTimeouts_.greeting);
    ExpectReply({220});
  }
  const std::string name = HelloName();
  SayHello(name);
  if (!startTlsOffered_ || Encrypted()) return;
  ExchangeCommand("STARTTLS", 220);
  // RFC 3207 section 5: whatever came with or after the 220 was not protected
  // and is never read as a reply.
  ClearInput();
  StartSecurity();
  // RFC 3207 section 4.2: what the server offered in plain text no longer counts.
  SayHello(name);
}

std::string TQlSMTP::HelloName() const {
  if (!heloName_.empty()) return heloName_;
  return EhloName(machineName_, LocalAddress(IOHandler()));
}

void TQlSMTP::SayHello(const std::string& name) {
  serverAuthSchemes_.clear();
  startTlsOffered_ = pipeliningOffered_ = eightBitMimeOffered_ = smtpUtf8Offered_ = false;
  sizeLimit_.reset();
  if (useEhlo_ && ExchangeCommand("EHLO " + name, -1) == 250) {
    CollectAuthSchemes();
    const StringList& lines = LastReply().Text();
    startTlsOffered_ = OffersExtension(lines, "STARTTLS");
    pipeliningOffered_ = OffersExtension(lines, "PIPELINING");
    eightBitMimeOffered_ = OffersExtension(lines, "8BITMIME");
    smtpUtf8Offered_ = OffersExtension(lines, "SMTPUTF8");
    sizeLimit_ = quillet::OfferedSizeLimit(lines);
    return;
  }
  ExchangeCommand("HELO " + name, 250);
}

void TQlSMTP::StartSecurity() {
  auto* transport = dynamic_cast<TQlIOHandlerTLS*>(IOHandler());
  if (transport == nullptr) {
    CloseTransport();
    throw EQlTLSError("TLS: this connection's transport cannot encrypt");
  }
  transport->StartTLS(Host(), ReadTimeout() == 0 ? -2 : ReadTimeout());
  ReportStatus(TQlStatus::hsStatusText, {"Encrypted with " + transport->ProtocolVersion() + "."});
}

bool TQlSMTP::Encrypted() const {
  const auto* transport = dynamic_cast<const TQlIOHandlerTLS*>(IOHandler());
  return transport != nullptr && transport->Encrypted();
}

void TQlSMTP::CollectAuthSchemes() {
  for (const auto& line : LastReply().Text()) {
    const std::string upper = UpperCaseAscii(line);
    const std::string_view head = std::string_view(upper).substr(0, 5);
    if (head != "AUTH " && head != "AUTH=") continue;
    std::string rest = upper.substr(4);
    std::replace(rest.begin(), rest.end(), '=', ' ');
    while (!rest.empty()) {
      const std::string word = CutToken(rest, " ");
      if (word.empty()) continue;
      const bool known = std::any_of(serverAuthSchemes_.begin(), serverAuthSchemes_.end(),
                                     [&](const std::string& s) { return SameTextAscii(s, word); });
      if (!known) serverAuthSchemes_.push_back(word);
    }
  }
}

bool TQlSMTP::MechanismOffered(std::string_view name) const {
  return std::find(serverAuthSchemes_.begin(), serverAuthSchemes_.end(), name) !=
         serverAuthSchemes_.end();
}

bool TQlSMTP::SchemeOffered(TAuthenticationType type) const {
  if (type == TAuthenticationType::atOAuth) {
    return MechanismOffered("OAUTHBEARER") || MechanismOffered("XOAUTH2");
  }
  const char* name = type == TAuthenticationType::atLogin   ? "LOGIN"
                     : type == TAuthenticationType::atPlain ? "PLAIN"
                                                            : nullptr;
  return name != nullptr && std::find(serverAuthSchemes_.begin(), serverAuthSchemes_.end(),
                                      name) != serverAuthSchemes_.end();
}

TAuthenticationType TQlSMTP::ChosenMechanism() const {
  // With a token nothing else is tried; OAuthExchange says when it cannot go.
  if (authenticationType_ == TAuthenticationType::atOAuth) return TAuthenticationType::atOAuth;
  if (authenticationType_ == TAuthenticationType::atLogin &&
      SchemeOffered(TAuthenticationType::atLogin)) {
    return TAuthenticationType::atLogin;
  }
  if (authenticationType_ != TAuthenticationType::atNone &&
      SchemeOffered(TAuthenticationType::atPlain)) {
    return TAuthenticationType::atPlain;
  }
  return TAuthenticationType::atNone;
}

// Without a user name there is nobody to log in as; a token names its own
// account, and the user name only says which one it is.
bool TQlSMTP::AuthenticationDue() const {
  if (authDone_) return false;
  if (authenticationType_ == TAuthenticationType::atOAuth) return true;
  return !username_.empty() && ChosenMechanism() != TAuthenticationType::atNone;
}

void TQlSMTP::RunAuthentication() {
  const TAuthenticationType mechanism = ChosenMechanism();
  if (mechanism != TAuthenticationType::atNone) GuardPassword();
  if (mechanism == TAuthenticationType::atLogin) LoginExchange();
  if (mechanism == TAuthenticationType::atPlain) PlainExchange();
  if (mechanism == TAuthenticationType::atOAuth) OAuthExchange();
  authDone_ = true;
}

// RFC 3207 section 6: an attacker who removes STARTTLS from the EHLO reply
// would otherwise receive the password.
void TQlSMTP::GuardPassword() {
  if (allowPlainPassword_ || Encrypted() || PeerIsThisMachine()) return;
  throw EQlPlainPasswordRefused();
}

bool TQlSMTP::PeerIsThisMachine() const {
  const auto* transport = dynamic_cast<const TQlIOHandlerSocket*>(IOHandler());
  if (transport == nullptr || transport->SocketBinding() == nullptr) return false;
  return IsLoopbackAddress(transport->SocketBinding()->RemoteIP());
}

void TQlSMTP::LoginExchange() {
  ExchangeCommand("AUTH LOGIN", 334);
  SecretLines secret(*this);
  ExchangeCommand(EncodeText<TQlEncoderMIME>(username_), 334);
  ExchangeCommand(EncodeText<TQlEncoderMIME>(password_), 235);
}

// RFC 4954 section 4: the initial response rides on the AUTH line; RFC 4616
// section 2: an empty authorization identity, then the user and the password.
void TQlSMTP::PlainExchange() {
  SecretLines secret(*this, "AUTH PLAIN ");
  const std::string response = std::string(1, '\0') + username_ + '\0' + password_;
  ExchangeCommand("AUTH PLAIN " + EncodeText<TQlEncoderMIME>(response), 235);
}

// RFC 7628 section 3.1 and RFC 4954 section 4: the whole client message rides
// on the AUTH line.
void TQlSMTP::OAuthExchange() {
  const bool bearer = MechanismOffered("OAUTHBEARER");
  if (!bearer && !MechanismOffered("XOAUTH2")) throw EQlOAuthNotOffered();
  const std::string command = bearer ? "AUTH OAUTHBEARER " : "AUTH XOAUTH2 ";
  const std::string message = bearer ? OAuthBearerMessage(username_, Host(), Port(), oauthToken_)
                                     : XOAuth2Message(username_, oauthToken_);
  int16_t code = 0;
  {
    SecretLines secret(*this, command);
    code = ExchangeCommand(command + EncodeText<TQlEncoderMIME>(message), -1);
  }
  if (code == 235) return;
  if (code == 334) DeclineOAuthChallenge(bearer);
  if (code != 535) RaiseReplyError();
  throw EQlOAuthRefused(code, OAuthRefusalText({}, LastReply().Text()));
}

// RFC 7628 section 3.2.3: the client ends a failed exchange with the single
// byte 0x01; XOAUTH2 servers wait for an empty response instead. Only then
// comes the final reply, so the conversation stays in step for QUIT.
void TQlSMTP::DeclineOAuthChallenge(bool bearer) {
  const StringList& challenge = LastReply().Text();
  const OAuthRefusal refusal =
      ReadOAuthRefusal(challenge.empty() ? std::string() : challenge.front());
  const int16_t code = ExchangeCommand(bearer ? EncodeText<TQlEncoderMIME>("\x01") : "", -1);
  throw EQlOAuthRefused(code, OAuthRefusalText(refusal, LastReply().Text()));
}

void TQlSMTP::CheckEnvelope(const TQlMessage& message) {
  CheckEnvelopeAddress(message.From(), "sender");
  CheckEnvelopeAddresses(message.Recipients(), "recipient");
  CheckEnvelopeAddresses(message.CCList(), "CC recipient");
  CheckEnvelopeAddresses(message.BccList(), "BCC recipient");
}

void TQlSMTP::Deliver(TQlMessage& message) {
  CheckEnvelope(message);
  if (!smtpUtf8Offered_ && HasNonAsciiAddress(message)) {
    throw EQlMessageException(
        "An address holds non-ASCII characters, and the server does not take such addresses "
        "(it offers no SMTPUTF8); nothing was sent.");
  }

  PrepareBodyTransfer(message);
  // Set before the message is described, which it is part of.
  message.ExtraHeaders().SetHeader("X-Mailer", mailAgent_);
  // Described once: SIZE=, the progress total and the lines sent all come
  // from the same text.
  const TQlMessageText text(message);
  const uint64_t size = MessageSize(text);
  AnnounceSize(size);
  if (pipeliningOffered_) {
    SendEnvelopePipelined(message);
  } else {
    SendEnvelopeStepwise(message);
  }
  WriteMessageOrAbandon(text, size);
  EndData();
}

void TQlSMTP::AnnounceSize(uint64_t size) {
  announcedSize_.reset();
  if (!sizeLimit_) return;
  CheckSizeLimit(size, *sizeLimit_);
  announcedSize_ = size;
}

// RFC 5321 section 4.5.3.2.6: the server may be busy with the letter for
// minutes, and a client that gives up early makes the user send it twice.
void TQlSMTP::EndData() {
  ReadTimeoutAtLeast longer(*this, finalReplyTimeout_);
  try {
    ExchangeCommand(".", 250);
  } catch (const EQlProtocolReplyError&) {
    throw;  // a clear refusal: the letter was not taken
  } catch (const Exception& failure) {
    throw EQlDeliveryUncertain(failure.Message());
  }
}

void TQlSMTP::PrepareBodyTransfer(TQlMessage& message) const {
  if (!message.AutoTransferEncoding()) return;
  const TBodyTransfer transfer = ChooseBodyTransfer(message, eightBitMimeOffered_);
  message.SetContentTransferEncoding(std::string(BodyTransferName(transfer)));
}

void TQlSMTP::WriteMessageOrAbandon(const TQlMessageText& text, uint64_t size) {
  const SendTimeLimitAtLeast longer(*this, stepTimeouts_.dataBlock);
  try {
    WriteMessageText(text, size);
  } catch (...) {
    // Whatever follows on this connection would become part of the message
    // (a QUIT as its text, RFC 5321 section 4.1.1.4), so nothing does.
    AbandonConnection();
    throw;
  }
}

std::string TQlSMTP::MailFromCommand(const TQlMessage& message) const {
  // RFC 5321 section 4.1.2: no blank between the colon and the path.
  std::string command = "MAIL FROM:<" + message.From().Address() + ">";
  // RFC 6152 section 3: an 8bit body is announced.
  if (eightBitMimeOffered_ && SameTextAscii(message.ContentTransferEncoding(), "8bit")) {
    command += " BODY=8BITMIME";
  }
  if (announcedSize_) command += SizeParameter(*announcedSize_);
  if (HasNonAsciiAddress(message)) command += " SMTPUTF8";
  return command;
}

std::vector<TQlSMTP::EnvelopeCommand> TQlSMTP::EnvelopeCommands(const TQlMessage& message) const {
  std::vector<EnvelopeCommand> commands{
      {MailFromCommand(message), {250}, stepTimeouts_.mailFrom, Party("Sender", message.From())}};
  for (const TQlEMailAddressList* list :
       {&message.Recipients(), &message.CCList(), &message.BccList()}) {
    for (int i = 0; i < list->Count(); ++i) {
      commands.push_back({RcptToCommand((*list)[i]), kRcptAccepted, stepTimeouts_.rcptTo,
                          Party("Recipient", (*list)[i])});
    }
  }
  commands.push_back({"DATA", {354}, stepTimeouts_.data, {}});
  return commands;
}

void TQlSMTP::ReadEnvelopeReply(const EnvelopeCommand& command) {
  {
    const ReadTimeoutAtLeast longer(*this, command.timeLimit);
    ReadReply();
  }
  CheckEnvelopeReply(command);
}

// Of several recipients, the user must learn which one the server refused,
// and a server without enhanced codes (RFC 3463) tells permanent from
// temporary only by the reply code.
void TQlSMTP::CheckEnvelopeReply(const EnvelopeCommand& command) {
  const int16_t code = static_cast<int16_t>(LastReply().NumericCode());
  try {
    CheckReplyCode(code, command.accepted);
  } catch (const EQlProtocolReplyError& refusal) {
    if (command.party.empty()) throw;
    const std::string shownCode = code > 0 ? std::to_string(code) + " " : std::string();
    throw EQlProtocolReplyError(refusal.ErrorReplyCode(),
                                command.party + " refused: " + shownCode + refusal.Message(),
                                refusal.RefusedCommand());
  }
}

void TQlSMTP::SendEnvelopeStepwise(const TQlMessage& message) {
  ExchangeCommand("RSET", -1);
  if (AuthenticationDue()) RunAuthentication();
  for (const EnvelopeCommand& command : EnvelopeCommands(message)) {
    AnsweringCommand(command.line);
    WriteTextLine(command.line);
    ReadEnvelopeReply(command);
  }
}

// RFC 2920 section 3.1: RSET, MAIL FROM and RCPT TO may stand anywhere in a
// group, DATA only last. The login comes first, step by step as before; the
// RSET after it clears the mail transaction only (RFC 5321 section 4.1.1.5),
// not the login.
void TQlSMTP::SendEnvelopePipelined(const TQlMessage& message) {
  if (AuthenticationDue()) RunAuthentication();
  std::vector<EnvelopeCommand> group{{"RSET", {}, -1, {}}};
  for (EnvelopeCommand& command : EnvelopeCommands(message)) group.push_back(std::move(command));
  {
    const WriteGathering gathering(*this);
    for (const auto& command : group) WriteTextLine(command.line);
    FlushWrites();
  }
  ReadPipelinedReplies(group);
}

// Every reply of the group is read, so the first refusal is the error, as it
// would be one command at a time, and the conversation stays in step for QUIT.
void TQlSMTP::ReadPipelinedReplies(const std::vector<EnvelopeCommand>& group) {
  std::exception_ptr refusal;
  for (const auto& command : group) {
    AnsweringCommand(command.line);
    try {
      const ReadTimeoutAtLeast longer(*this, command.timeLimit);
      ReadReply();
    } catch (...) {
      if (!refusal) throw;
      AbandonConnection();
      std::rethrow_exception(refusal);
    }
    if (refusal) continue;
    try {
      CheckEnvelopeReply(command);
    } catch (const EQlProtocolReplyError&) {
      refusal = std::current_exception();
    }
  }
  if (!refusal) return;
  // RFC 2920 section 3.1: a server may accept DATA although a recipient, or
  // every one, was refused. The single dot that RFC suggests would hand the
  // recipients it took an empty letter; only a dropped connection keeps the
  // server from delivering anything.
  if (LastReply().NumericCode() == 354) AbandonConnection();
  std::rethrow_exception(refusal);
}

void TQlSMTP::AbandonConnection() {
  CloseTransport();
  authDone_ = false;
}

void TQlSMTP::CloseSession() {
  try {
    if (IsOpen()) WriteTextLine("QUIT");
  } catch (...) {
    TQlMessageClient::DropConnection();
    authDone_ = false;
    throw;
  }
  TQlMessageClient::DropConnection();
  authDone_ = false;
}

}  // namespace quillet
