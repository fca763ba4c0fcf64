#pragma once
// A real IMAP server for tests: Debian's dovecot with a throwaway configuration
// in a temporary folder, listening on 127.0.0.1 at free ports, one user from a
// passwd file, maildir folders, TLS from the first byte (imaps) or by STARTTLS
// (imap) with the test authority's localhost certificate; plain-text logins
// are refused. Run as root, dovecot's own users run it and a "nobody" owns
// the mail. The destructor stops it; every wait is bounded.
//
// Raises DovecotUnavailable, with the reason, when dovecot is not installed
// or does not start; tests then skip.

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace quillet::testing {

class DovecotUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DovecotOptions {
  std::string user = "vasya";
  std::string password = "imap-s3cret";
  // A folder marked \Sent (RFC 6154) named so; empty for a server that marks none.
  std::string sentFolder = "Отправленные";
};

struct StoredMessage {
  std::string folder;  // in UTF-8
  std::string flags;   // as FETCH FLAGS gives them, such as "\Seen"
  std::string data;    // the message's bytes as the server hands them out
};

class DovecotServer {
 public:
  explicit DovecotServer(DovecotOptions options = {});
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  uint16_t ImapsPort() const { return imapsPort_; }
  uint16_t ImapPort() const { return imapPort_; }
  // The folders (UTF-8 names) and every message in them, read over IMAP by
  // Python's imaplib.
  std::vector<std::string> Folders() const;
  std::vector<StoredMessage> Messages() const;

 private:
  std::string ReadMailbox(const std::string& what) const;

  DovecotOptions options_;
  TempFolder folder_;
  pid_t pid_ = -1;
  uint16_t imapsPort_ = 0;
  uint16_t imapPort_ = 0;
};

// A socket on 127.0.0.1 that takes connections and never says a word.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int descriptor_ = -1;
  uint16_t port_ = 0;
};

}  // namespace quillet::testing
