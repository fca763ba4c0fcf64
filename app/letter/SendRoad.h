#pragma once
// The send button's road without the window: the letter's texts become one
// message, delivered over one SMTP conversation of the given client.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/LineText.h"
#include "platform/TextUtils.h"

namespace quillet {

class TQlSMTP;

// The window's texts, in UTF-8.
struct LetterForm {
  std::string server;
  std::string portText;
  std::string login;
  std::string password;
  std::string sender;
  std::string recipient;
  // Address lists, as recipient: copies (Cc), blind copies (Bcc: envelope
  // only, never in the message that goes out) and where replies go (Reply-To).
  std::string cc;
  std::string bcc;
  std::string replyTo;
  std::string subject;
  StringList lines;  // the letter's lines as the editor shows them
  // More lines, sent after lines: quillet-send's body, held as one text or
  // read again from its file as it is sent (BodyFile.h), so a long letter
  // costs its bytes or nothing instead of a string a line. Soft breaks apply
  // to lines only.
  LineText text;
  // Empty, or one flag per line: true where the editor's wrap ended the line
  // (it then ends in blanks), false where the user did.
  std::vector<bool> softBreaks;
  // The user allowed the password in clear text to this server, which offers no encryption.
  bool allowPlainPassword = false;
  // Paths of the files sent with the letter, in UTF-8, in order; the same
  // path twice is two attachments.
  std::vector<std::string> attachments;
  // When not empty, the login is OAuth 2.0 with this access token: login is
  // the account, the password is not used, LOGIN and PLAIN are never tried.
  std::string oauthToken;
  // Asked once for a fresh token when the server refuses oauthToken (nothing
  // was sent yet); the letter then goes over a new connection with it. An
  // empty answer, or the refused token again, is no new login: the refusal
  // (EQlOAuthRefused) goes to the caller, as it does when the second login
  // fails too. Empty: no renewal. What it raises goes on.
  std::function<std::string()> renewOAuthToken;
};

// Time limits of every send, in milliseconds: a silent server or an
// unanswered connect ends in an error instead of holding the user. The read
// limit is the least wait for any reply; the session waits longer at the
// steps RFC 5321 section 4.5.3.2 names (TQlSMTP::StepTimeouts).
inline constexpr int32_t kSendReadTimeoutMs = 120000;
inline constexpr int32_t kSendConnectTimeoutMs = 30000;

// Builds the message, configures the client, opens the session, delivers and
// closes; every failure leaves as an exception of the system's tree.
//
// When every text of the letter (sender, the address lists, subject, lines) fits the
// ANSI code page, the letter goes in that code page (labelled with its MIME
// name); otherwise all of it goes in UTF-8: encoded words and the body
// labelled "UTF-8". The login and the password go in the code page when they
// fit it, else in UTF-8. Domains go in their ASCII form (IDNA). With a soft
// break the body is format=flowed (RFC 3676). The session picks the body's
// transfer form. Everything refused without a server - a text that is not
// UTF-8, an address, a header value with a line break - is refused before the
// connection opens. A port
// outside 1-65535 raises EQlInvalidPort before any connection. With an OAuth
// token the login goes in UTF-8 (RFC 7628), and a refused token is renewed
// and the send tried once more when the form says how. The form is
// taken by value: a caller done with it moves it in, and its lines become the
// message's without a copy.
//
// With attachments the letter is multipart/mixed: the text as its first part,
// as above, then each file under its own name (Attachment.h). Every file is
// checked before the connection opens (EQlAttachmentError); one that changes
// or cannot be read while it is sent ends the connection without the final
// dot, so nothing is delivered, and its EQlAttachmentError goes on.
//
// Every address of recipient, cc and bcc gets its RCPT TO. The Bcc addresses
// appear nowhere in the message sent; the client's message copy, when set,
// gets them as a Bcc header, so the sender's copy shows who had the hidden copy.
void SendLetter(TQlSMTP& client, LetterForm form);

// The size of the message SendLetter would send now (RFC 1870 count), for a
// server that takes 8bit text and announces no mailer; raises what SendLetter
// raises before connecting.
uint64_t LetterSize(LetterForm form);

}  // namespace quillet
