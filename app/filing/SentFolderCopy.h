#pragma once
// A copy of a delivered message in the user's Sent folder over IMAP (RFC 3501,
// RFC 9051), through libcurl: APPEND with the \Seen flag to the folder the
// server marks \Sent (RFC 6154), else to one named as the common clients name
// it, else to a "Sent" made for it.
//
// The password (or bearer token) never goes in clear text to another machine:
// imaps:// speaks TLS from the first byte, imap:// must turn to TLS with
// STARTTLS (RFC 2595), except on this machine, where STARTTLS is used when
// offered. Certificates and names are checked against the system's trust
// store, as for SMTP (SSL_CERT_FILE and SSL_CERT_DIR are honoured).
//
// Every wait has its limit (the connect, and each reply of the server), and a
// cancel flag set from another thread ends the conversation at once.
// Failures raise EQlSentCopyFailed with a reason the user can read; where
// the server refused, the reason is its own tagged reply.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"

namespace quillet {

class TSentMessageFile;

class EQlSentCopyFailed : public EQlException {
 public:
  using EQlException::EQlException;
};

// The server could not be reached at all: no address for its name, or no
// connection.
class EQlSentCopyUnreachable : public EQlSentCopyFailed {
 public:
  using EQlSentCopyFailed::EQlSentCopyFailed;
};

struct ImapEndpoint {
  std::string host;
  int32_t port = kImapsPort;
  bool implicitTls = true;  // imaps://; else imap:// with STARTTLS

  static constexpr int32_t kImapsPort = 993;
  static constexpr int32_t kImapPort = 143;
  // "imaps://host:port" or "imap://host:port"; an IPv6 host in brackets.
  std::string Url() const;
  bool operator==(const ImapEndpoint&) const = default;
};

// "imap[s]://host[:port][/]" with the port defaulting to 143 or 993; nullopt
// for anything else.
std::optional<ImapEndpoint> ParseImapUrl(const std::string& url);

struct ImapLogin {
  std::string user;
  std::string password;
  // With a token the login is OAuth (RFC 7628): mechanism "XOAUTH2" or
  // "OAUTHBEARER"; the password is then not used.
  std::string bearerToken;
  std::string mechanism = "XOAUTH2";
};

// The mailbox a copy goes to, from the untagged LIST replies of the server
// (names as the server writes them, modified UTF-7): the first marked \Sent;
// else the first of "Sent", "Отправленные", "Sent Items", "Sent Messages",
// by whole name and then as the last level of a name; nullopt for none.
// The replies are read by their grammar (ImapListReply.h); a name holding a
// control character, which no command could carry, is passed over.
std::optional<std::string> SentFolderFromList(const std::string& listReplies);

class TSentFolderCopy {
 public:
  // cancelled: may be nullptr; while the copy runs it is read, never written.
  explicit TSentFolderCopy(ImapLogin login, const std::atomic<bool>* cancelled = nullptr);

  static constexpr int32_t kConnectLimitMs = 20000;
  static constexpr int32_t kReplyLimitMs = 20000;
  // Limits in milliseconds; the reply limit is kept in whole seconds, at least one.
  void SetTimeLimits(int32_t connectMs, int32_t replyMs);

  // Appends the message to the Sent folder of the server; returns the
  // folder's name as the server gave it.
  std::string Append(const ImapEndpoint& server, const TSentMessageFile& message) const;

  // Tries the servers in turn while one cannot be reached at all (no name, no
  // connection); any other failure ends the copy. Raises the last failure.
  std::string AppendToFirstReachable(const std::vector<ImapEndpoint>& servers,
                                     const TSentMessageFile& message) const;

 private:
  ImapLogin login_;
  const std::atomic<bool>* cancelled_;
  int32_t connectMs_ = kConnectLimitMs;
  int32_t replyMs_ = kReplyLimitMs;
};

}  // namespace quillet
