#pragma once
// How long the SMTP client waits at each step of a mail transaction.
//
// RFC 5321 section 4.5.3.2 names the least time a client should give a
// server at each step, since a server may check a sender or a recipient for
// minutes. A step's limit only ever lengthens the connection's ReadTimeout,
// which stays the limit of every other wait (EHLO, STARTTLS, AUTH, RSET):
// a ReadTimeout that is longer, or 0 (no limit), is kept. A limit of 0 here
// means no limit either.

#include <cstdint>

#include "smtp/TCPConnection.h"

namespace quillet {

struct TQlStepTimeouts {
  static constexpr int32_t kMinute = 60 * 1000;
  int32_t greeting = 5 * kMinute;   // the 220 (section 4.5.3.2.1)
  int32_t mailFrom = 5 * kMinute;   // the reply to MAIL (4.5.3.2.2)
  int32_t rcptTo = 5 * kMinute;     // each reply to RCPT (4.5.3.2.3)
  int32_t data = 2 * kMinute;       // the 354 to DATA (4.5.3.2.4)
  int32_t dataBlock = 3 * kMinute;  // each send of the message text (4.5.3.2.5)
};

// The longer of two time limits in milliseconds, 0 being the longest.
inline int32_t LongerTimeLimit(int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  return a > b ? a : b;
}

// Lengthens the connection's read time limit while it lives.
class ReadTimeoutAtLeast {
 public:
  ReadTimeoutAtLeast(TQlTCPConnection& connection, int32_t limit)
      : connection_(connection), saved_(connection.ReadTimeout()) {
    connection_.SetReadTimeout(LongerTimeLimit(saved_, limit));
  }
  ~ReadTimeoutAtLeast() { connection_.SetReadTimeout(saved_); }
  ReadTimeoutAtLeast(const ReadTimeoutAtLeast&) = delete;
  ReadTimeoutAtLeast& operator=(const ReadTimeoutAtLeast&) = delete;

 private:
  TQlTCPConnection& connection_;
  int32_t saved_;
};

// Lengthens the wait of each send for room in the socket's buffers while it
// lives; the connection's ReadTimeout is that wait otherwise.
class SendTimeLimitAtLeast {
 public:
  SendTimeLimitAtLeast(TQlTCPConnection& connection, int32_t limit) : connection_(connection) {
    if (connection_.IOHandler() != nullptr) {
      connection_.IOHandler()->SetSendTimeLimit(LongerTimeLimit(connection_.ReadTimeout(), limit));
    }
  }
  ~SendTimeLimitAtLeast() {
    if (connection_.IOHandler() != nullptr) {
      connection_.IOHandler()->SetSendTimeLimit(connection_.ReadTimeout());
    }
  }
  SendTimeLimitAtLeast(const SendTimeLimitAtLeast&) = delete;
  SendTimeLimitAtLeast& operator=(const SendTimeLimitAtLeast&) = delete;

 private:
  TQlTCPConnection& connection_;
};

}  // namespace quillet
