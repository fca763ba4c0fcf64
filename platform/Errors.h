#pragma once
// The exception tree of the system. Messages are texts the user sees in the
// error box, so each class with a fixed message supplies it itself.

#include <cstdint>
#include <exception>
#include <string>

namespace quillet {

// Root of every error the program raises, its own and the runtime stand-ins'.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Silent abort: the error display never shows it.
class EAbort : public Exception {
 public:
  explicit EAbort(std::string message = "Operation aborted") : Exception(std::move(message)) {}
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

// ---- The mail and network library's own tree ----

class EQlException : public Exception {
 public:
  using Exception::Exception;
};

class EQlSilentException : public EQlException {
 public:
  using EQlException::EQlException;
};

class EQlConnClosedGracefully : public EQlSilentException {
 public:
  EQlConnClosedGracefully() : EQlSilentException("Connection Closed Gracefully.") {}
};

class EQlTCPConnectionError : public EQlException {
 public:
  using EQlException::EQlException;
};

class EQlNotConnected : public EQlTCPConnectionError {
 public:
  EQlNotConnected() : EQlTCPConnectionError("Not Connected") {}
};

class EQlNotEnoughDataInBuffer : public EQlTCPConnectionError {
 public:
  EQlNotEnoughDataInBuffer() : EQlTCPConnectionError("Not enough data in buffer.") {}
};

class EQlStackError : public EQlException {
 public:
  using EQlException::EQlException;
};

class EQlStackInitializationFailed : public EQlStackError {
 public:
  EQlStackInitializationFailed() : EQlStackError("Winsock Initialization Error.") {}
};

class EQlStackSetSizeExceeded : public EQlStackError {
 public:
  EQlStackSetSizeExceeded() : EQlStackError("Set Size Exceeded.") {}
};

class EQlSocketHandleError : public EQlException {
 public:
  using EQlException::EQlException;
};

class EQlCouldNotBindSocket : public EQlSocketHandleError {
 public:
  EQlCouldNotBindSocket()
      : EQlSocketHandleError("Could not bind socket. Address and port are already in use.") {}
};

class EQlCanNotBindPortInRange : public EQlSocketHandleError {
 public:
  EQlCanNotBindPortInRange(int32_t low, int32_t high)
      : EQlSocketHandleError("Can not bind in port range (" + std::to_string(low) + " - " +
                             std::to_string(high) + ")") {}
};

class EQlInvalidPortRange : public EQlSocketHandleError {
 public:
  EQlInvalidPortRange(int32_t low, int32_t high)
      : EQlSocketHandleError("Invalid Port Range (" + std::to_string(low) + " - " +
                             std::to_string(high) + ")") {}
};

class EQlMessageException : public EQlException {
 public:
  using EQlException::EQlException;
};

class EQlAlreadyConnected : public EQlException {
 public:
  EQlAlreadyConnected() : EQlException("Already connected.") {}
};

class EQlClosedSocket : public EQlException {
 public:
  EQlClosedSocket() : EQlException("Disconnected.") {}
};

class EQlReadTimeout : public EQlException {
 public:
  EQlReadTimeout() : EQlException("Read Timeout") {}
};

class EQlConnectTimeout : public EQlException {
 public:
  EQlConnectTimeout() : EQlException("Connect timed out.") {}
};

class EQlReadLnMaxLineLengthExceeded : public EQlException {
 public:
  EQlReadLnMaxLineLengthExceeded() : EQlException("Max line length exceeded.") {}
};

class EQlProtocolReplyError : public EQlException {
 public:
  // command: the verb of the command the reply answered, in capitals ("AUTH",
  // "MAIL", "RCPT", "DATA", "." for the end of the letter); empty for the
  // greeting or when no command is known. It tells a refused login from a
  // refused recipient where the code alone cannot (both may be 550).
  EQlProtocolReplyError(int32_t code, std::string message, std::string command = {})
      : EQlException(std::move(message)), code_(code), command_(std::move(command)) {}
  int32_t ErrorReplyCode() const noexcept { return code_; }
  const std::string& RefusedCommand() const noexcept { return command_; }

 private:
  int32_t code_;
  std::string command_;
};

class EQlInvalidSocket : public EQlException {
 public:
  EQlInvalidSocket() : EQlException("Cannot allocate socket.") {}
};

// Message is the two-line socket error text built by the socket stack.
class EQlSocketError : public EQlException {
 public:
  EQlSocketError(int32_t number, std::string message)
      : EQlException(std::move(message)), number_(number) {}
  int32_t SocketErrorNumber() const noexcept { return number_; }

 private:
  int32_t number_;
};

class EQlWS2StubError : public EQlException {
 public:
  // An error number of 0 leaves the system text empty and the title alone as message.
  EQlWS2StubError(std::string title, uint32_t code, std::string systemText)
      : EQlException(code == 0 ? title : title + ": " + systemText),
        title_(std::move(title)),
        code_(code),
        text_(code == 0 ? std::string() : std::move(systemText)) {}
  uint32_t SystemErrorCode() const noexcept { return code_; }
  const std::string& SystemErrorText() const noexcept { return text_; }
  const std::string& ErrorTitle() const noexcept { return title_; }

 private:
  std::string title_;
  uint32_t code_;
  std::string text_;
};

class EQlFailedToRetreiveTimeZoneInfo : public EQlException {
 public:
  EQlFailedToRetreiveTimeZoneInfo()
      : EQlException("Failed attempting to retrieve time zone information.") {}
};

class EQlEmailParseError : public EQlException {
 public:
  explicit EQlEmailParseError(std::string message = "@ Outside address")
      : EQlException(std::move(message)) {}
};

// An envelope address holding CR, LF or NUL, which would smuggle commands onto the wire.
class EQlUnsafeAddress : public EQlException {
 public:
  using EQlException::EQlException;
};

// A secure connection that could not be set up or broke: the handshake, the
// server's certificate or its name. Messages begin with "TLS: ".
class EQlTLSError : public EQlException {
 public:
  using EQlException::EQlException;
};

// The server's certificate was not trusted or does not name the server.
class EQlTLSCertificateError : public EQlTLSError {
 public:
  using EQlTLSError::EQlTLSError;
};

// The server offered no encryption and is not this machine: the password
// stays unsent unless plain passwords are allowed for the server.
class EQlPlainPasswordRefused : public EQlException {
 public:
  EQlPlainPasswordRefused()
      : EQlException(
            "The server offered no encryption (STARTTLS), so the password was not sent: "
            "over an unencrypted connection anyone on the way could read it.") {}
};

// The server refused the OAuth 2.0 access token at AUTH, before the envelope:
// nothing was sent, so the caller may renew the token and send once more.
// Keeps the server's final reply code; the message says what the server's
// refusal named (its status, scope and schemes) and then its reply text.
class EQlOAuthRefused : public EQlProtocolReplyError {
 public:
  using EQlProtocolReplyError::EQlProtocolReplyError;
};

// A token was given, but the server offers neither OAUTHBEARER nor XOAUTH2;
// no other login is tried in its place.
class EQlOAuthNotOffered : public EQlException {
 public:
  EQlOAuthNotOffered()
      : EQlException(
            "The server offers no OAuth 2.0 login (OAUTHBEARER or XOAUTH2), so the access "
            "token was not sent and nothing was sent.") {}
};

// The command that prints an access token failed: it could not start, ended
// with another status than 0, printed no token, or ran too long.
class EQlTokenCommandError : public EQlException {
 public:
  using EQlException::EQlException;
};

// The letter was sent whole, but the server's answer to the final dot never
// came: it may have been delivered already. The message is the failure's own,
// followed by a line saying so.
class EQlDeliveryUncertain : public EQlException {
 public:
  explicit EQlDeliveryUncertain(const std::string& failure)
      : EQlException(failure + (failure.empty() || failure.back() == '\n' ? "" : "\r\n") +
                     "The server may already have accepted the letter: check before sending it "
                     "again.") {}
};

// A port number outside 1-65535, refused before any connection.
class EQlInvalidPort : public EQlException {
 public:
  explicit EQlInvalidPort(int32_t port)
      : EQlException("Port " + std::to_string(port) + " is not a TCP port: use 1 to 65535.") {}
};

// A file to be attached that cannot be sent as it is: missing, not a regular
// file, unreadable, its name not UTF-8, or changed while it was being read.
// The message names the file.
class EQlAttachmentError : public EQlException {
 public:
  using EQlException::EQlException;
};

// Files refused as they are attached, while nothing is being sent: each one's
// refusal, one a line.
class EQlAttachRefused : public EQlAttachmentError {
 public:
  using EQlAttachmentError::EQlAttachmentError;
};

// The server announced a size limit (RFC 1870) that the letter exceeds; the
// message gives both sizes.
class EQlMessageTooLarge : public EQlMessageException {
 public:
  using EQlMessageException::EQlMessageException;
};

}  // namespace quillet
