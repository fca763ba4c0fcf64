#pragma once
// The SMTP client (RFC 5321): greeting and EHLO/HELO, optional AUTH LOGIN or
// AUTH PLAIN, the envelope, the data phase and QUIT.
//
// OpenSession connects and greets; any failure after the TCP connect closes
// the session before the first error goes on. The conversation is encrypted
// whenever it can be: with ImplicitTLS (port 465) the TLS handshake comes
// right after the connect, before the greeting (RFC 8314); otherwise, when the
// EHLO reply offers STARTTLS, the client sends it, requires 220, drops every
// byte already received, runs the handshake and sends EHLO again, taking the
// login mechanisms from that reply alone (RFC 3207). The server's certificate
// and name are always checked; a failed handshake raises EQlTLSError ("TLS:
// ...") and closes the connection without another word (no plain fallback).
// Becoming encrypted is reported as the status text "Encrypted with <protocol>.". Deliver sends one message over
// the open session; it raises EQlUnsafeAddress, before anything is sent, for
// an envelope address holding CR, LF or NUL, EQlMessageException, also before
// anything is sent, for an address with non-ASCII characters when the server
// does not offer SMTPUTF8 (RFC 6531), and EQlProtocolReplyError for a refused
// command. MAIL FROM carries BODY=8BITMIME for an 8bit body when the server
// offers 8BITMIME (RFC 6152) and SMTPUTF8 for non-ASCII addresses. When the
// server offers SIZE (RFC 1870), MAIL FROM carries SIZE= with the message's
// size (MessageSize.h), and a message larger than the stated limit raises
// EQlMessageTooLarge before any command of the letter is sent. A failure
// while the message text is being written drops the connection at once:
// nothing more may go into the message, not even QUIT.
//
// Logging in: with a Username, AUTH LOGIN when the server offers it, else
// AUTH PLAIN with the initial response (RFC 4954, RFC 4616), else none. The
// password never goes in clear text to another machine: before AUTH on a
// connection that is not encrypted, to a peer that is not loopback, Deliver
// raises EQlPlainPasswordRefused unless AllowPlainPassword is set.
//
// With atOAuth the login is OAuth 2.0 with OAuthToken and never LOGIN or
// PLAIN: OAUTHBEARER (RFC 7628) when offered, else XOAUTH2, each with the
// initial response; Username is the account. Neither offered raises
// EQlOAuthNotOffered. A refused token - a 334 challenge holding the server's
// JSON, answered as the mechanism requires, then the final reply, or a bare
// 535 - raises EQlOAuthRefused before MAIL FROM; the token goes in clear text
// no more than the password does.
//
// The reply to the final dot is awaited FinalReplyTimeout (10 minutes, RFC
// 5321 section 4.5.3.2.6) even when ReadTimeout is shorter; a time-out, a
// broken connection or an abort while waiting for it raises
// EQlDeliveryUncertain, since the server may have taken the letter.
//
// A refused MAIL FROM or RCPT TO names its address before the server's
// reply: "Recipient <b@example.com> refused: 550 Unrouteable address" (the
// code stays in ErrorReplyCode). The greeting, MAIL, RCPT, DATA and each send
// of the message text are awaited at least as long as StepTimeouts says (RFC
// 5321 section 4.5.3.2), every other reply ReadTimeout.
//
// Unless HeloName is set, EHLO names this machine by its fully qualified name
// when MachineNameSource gives one, else by the address literal of the
// connection's own end (RFC 5321 section 4.1.4), the same name again after
// STARTTLS.
//
// CloseSession sends QUIT when the connection is open (without reading the
// reply), always drops the connection, and then passes on a failure to write
// QUIT.
//
// When the EHLO reply offers PIPELINING (RFC 2920), Deliver logs in first and
// then sends RSET, MAIL FROM, every RCPT TO and DATA in one write, and reads
// the replies in order; the first refusal is reported as it would be one
// command at a time. Should DATA be answered 354 after a refusal, the
// connection is ended at once, without a byte more, so that the server cannot
// take an empty or partial message for a letter.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/Message.h"
#include "smtp/MessageClient.h"
#include "smtp/StepTimeouts.h"

namespace quillet {

// atLogin logs in with the best mechanism offered (LOGIN, else PLAIN);
// atPlain with PLAIN only; atOAuth with the OAuth 2.0 token.
enum class TAuthenticationType { atNone, atLogin, atPlain, atOAuth };

class TQlSMTP : public TQlMessageClient {
 public:
  TQlSMTP();

  TAuthenticationType AuthenticationType() const { return authenticationType_; }
  // Any login also turns UseEhlo on.
  void SetAuthenticationType(TAuthenticationType value);
  bool UseEhlo() const { return useEhlo_; }
  // Turning it off also sets AuthenticationType to atNone.
  void SetUseEhlo(bool value);
  // Name sent with EHLO/HELO; empty sends this machine's name (see above).
  const std::string& HeloName() const { return heloName_; }
  void SetHeloName(const std::string& value) { heloName_ = value; }
  // Value of the X-Mailer header Deliver sets; empty removes the header.
  const std::string& MailAgent() const { return mailAgent_; }
  void SetMailAgent(const std::string& value) { mailAgent_ = value; }
  const std::string& Username() const { return username_; }
  void SetUsername(const std::string& value) { username_ = value; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  // The OAuth 2.0 access token atOAuth logs in with.
  const std::string& OAuthToken() const { return oauthToken_; }
  void SetOAuthToken(const std::string& value) { oauthToken_ = value; }

  // Whether the TLS handshake comes right after the connect. Unless set, true
  // exactly for port 465 (the port read when the session opens).
  bool ImplicitTLS() const { return implicitTls_.value_or(Port() == kImplicitTLSPort); }
  void SetImplicitTLS(bool value) { implicitTls_ = value; }
  static constexpr int32_t kImplicitTLSPort = 465;
  // Whether the open conversation runs over TLS.
  bool Encrypted() const;

  // Whether the last EHLO reply offered these extensions.
  bool EightBitMimeOffered() const { return eightBitMimeOffered_; }
  bool SmtpUtf8Offered() const { return smtpUtf8Offered_; }
  // The SIZE limit of the last EHLO reply: nullopt when SIZE was not offered,
  // 0 when offered without a limit.
  std::optional<uint64_t> OfferedSizeLimit() const { return sizeLimit_; }

  // The checks of Deliver that need no server: raises EQlUnsafeAddress for an
  // envelope address holding CR, LF or NUL.
  static void CheckEnvelope(const TQlMessage& message);

  // Send the password over an unencrypted connection to another machine too.
  bool AllowPlainPassword() const { return allowPlainPassword_; }
  void SetAllowPlainPassword(bool value) { allowPlainPassword_ = value; }

  // Milliseconds to wait for the reply to the final dot; 0 = no limit. Never
  // shortens a ReadTimeout that is longer or without limit.
  static constexpr int32_t kFinalReplyTimeout = 10 * 60 * 1000;
  int32_t FinalReplyTimeout() const { return finalReplyTimeout_; }
  void SetFinalReplyTimeout(int32_t value) { finalReplyTimeout_ = value; }

  // The least time each step of a mail transaction is awaited.
  const TQlStepTimeouts& StepTimeouts() const { return stepTimeouts_; }
  void SetStepTimeouts(const TQlStepTimeouts& value) { stepTimeouts_ = value; }

  // Gives this machine's name, as fully qualified as it is known; asked once
  // per session, before the connect, when HeloName is empty. MachineFullName
  // unless replaced.
  using MachineNameSource = std::function<std::string()>;
  void SetMachineNameSource(MachineNameSource source) { machineNameSource_ = std::move(source); }

  // Upper-case mechanism names of the last EHLO reply, each once.
  const StringList& ServerAuthSchemes() const { return serverAuthSchemes_; }
  bool AuthDone() const { return authDone_; }
  // Whether the last EHLO reply offered PIPELINING.
  bool PipeliningOffered() const { return pipeliningOffered_; }

  void OpenConnection(int32_t limit = -1) override { OpenSession(limit); }
  void DropConnection() override { CloseSession(); }

  virtual void OpenSession(int32_t limit = -1);
  virtual void CloseSession();
  virtual bool SchemeOffered(TAuthenticationType type) const;
  virtual void RunAuthentication();
  virtual void Deliver(TQlMessage& message);

 protected:
  void CollectAuthSchemes();
  bool AuthenticationDue() const;
  void LoginExchange();
  void PlainExchange();
  // OAUTHBEARER when offered, else XOAUTH2.
  void OAuthExchange();
  // The mechanism AUTH will use: atLogin, atPlain, or atNone when none fits.
  TAuthenticationType ChosenMechanism() const;
  // Raises EQlPlainPasswordRefused when the password would go in clear text
  // to another machine.
  void GuardPassword();
  // Whether the connected peer is this machine (loopback, RFC 1122 section
  // 3.2.1.3 and RFC 4291 section 2.5.3).
  virtual bool PeerIsThisMachine() const;
  // The final dot and its 250, awaited up to FinalReplyTimeout.
  void EndData();
  // The command naming the message's sender.
  std::string MailFromCommand(const TQlMessage& message) const;
  // Ends the connection without writing anything more, QUIT included.
  void AbandonConnection();

 private:
  struct EnvelopeCommand {
    std::string line;
    TQlReplyCodes accepted;
    int32_t timeLimit = -1;  // the step's least wait; -1: ReadTimeout alone
    std::string party;       // named in a refusal ("Sender <a@b>"); empty: reply text only
  };

  void Greet();
  void SayHello(const std::string& name);
  void StartSecurity();
  // Picks the body's transfer form where the message leaves it to the
  // session (MailFromCommand then names it).
  void PrepareBodyTransfer(TQlMessage& message) const;
  void WriteMessageOrAbandon(const TQlMessageText& text, uint64_t size);
  // MAIL FROM, every RCPT TO and DATA, each with its time limit and party.
  std::vector<EnvelopeCommand> EnvelopeCommands(const TQlMessage& message) const;
  void ReadEnvelopeReply(const EnvelopeCommand& command);
  // Raises the refusal, naming the party, when the last reply is not accepted.
  void CheckEnvelopeReply(const EnvelopeCommand& command);
  // HeloName, else what EhloName makes of the machine's name and local end.
  std::string HelloName() const;
  // Names the message's size on MAIL FROM when the server offers SIZE;
  // refuses it when it is larger than the server takes.
  void AnnounceSize(uint64_t size);
  void SendEnvelopeStepwise(const TQlMessage& message);
  void SendEnvelopePipelined(const TQlMessage& message);
  void ReadPipelinedReplies(const std::vector<EnvelopeCommand>& group);
  bool MechanismOffered(std::string_view name) const;
  // Answers a refusal challenge as the mechanism asks and raises EQlOAuthRefused.
  [[noreturn]] void DeclineOAuthChallenge(bool bearer);

  TAuthenticationType authenticationType_ = TAuthenticationType::atNone;
  bool useEhlo_ = true;
  std::string heloName_;
  std::string mailAgent_;
  std::string username_;
  std::string password_;
  std::string oauthToken_;
  std::optional<bool> implicitTls_;
  StringList serverAuthSchemes_;
  bool startTlsOffered_ = false;
  bool pipeliningOffered_ = false;
  bool eightBitMimeOffered_ = false;
  bool smtpUtf8Offered_ = false;
  bool authDone_ = false;
  bool allowPlainPassword_ = false;
  int32_t finalReplyTimeout_ = kFinalReplyTimeout;
  TQlStepTimeouts stepTimeouts_;
  MachineNameSource machineNameSource_;
  std::string machineName_;  // as the source gave it for this session
  std::optional<uint64_t> sizeLimit_;
  // The size MAIL FROM announces for the message being delivered.
  std::optional<uint64_t> announcedSize_;
};

}  // namespace quillet
