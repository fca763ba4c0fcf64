/*
 * Buffered line transport for command replies. A write goes straight to SendAll, or while
 * Gathering() into one block that is flushed once it reaches sendBufferSize_ and always before a
 * read, so a command has left before its reply is awaited. Reads fill pendingInput_ from the IO
 * handler, and lines are cut from it at LF. peerClosed_ records a zero-byte send or receive, and
 * CheckPeerClosed turns it into a closed transport and a disconnect notice. The command helpers
 * remember the command word for error texts and read single- or multi-line replies within line and
 * byte budgets.
 */
#include "smtp/TCPConnection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "net/Stack.h"
#include "platform/Errors.h"

namespace quillet {

namespace {

// Socket error numbers after which the connection counts as ended.
constexpr int32_t kShutdownError = 10058;
constexpr int32_t kAbortedError = 10053;
constexpr int32_t kResetError = 10054;
// The send time limit ran out: the peer stopped reading; the connection is spent.
constexpr int32_t kTimedOutError = 10060;
// Given to WaitReadable in place of a readTimeout_ of 0, since -1 at ReceiveMore means "use
// ReadTimeout".
constexpr int32_t kNoTimeLimit = -2;

}  // namespace

TQlTCPConnection::TQlTCPConnection() {
  // Read progress is counted as bytes are taken from pendingInput_, not as they arrive.
  pendingInput_.SetOnBytesTaken(
      [this](TQlSimpleBuffer&, int32_t count) { AddProgress(TWorkMode::wmRead, count); });
}

TQlTCPConnection::~TQlTCPConnection() {
  try {
    CloseTransport();
  } catch (...) {
    // Closing is best effort while the connection goes away.
  }
  ReleaseOwnedIOHandler();
}

void TQlTCPConnection::SetIOHandler(TQlIOHandler* handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  // An owned handler is freed when another is set, unless it is the same object; replyCommand_ is
  // cleared so errors do not name the old connection's command.
  if (ownedHandler_ && ownedHandler_.get() != handler) ownedHandler_.reset();
  ioHandler_ = handler;
  replyCommand_.clear();
}

void TQlTCPConnection::AdoptIOHandler(std::unique_ptr<TQlIOHandler> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  ownedHandler_ = std::move(handler);
  ioHandler_ = ownedHandler_.get();
  replyCommand_.clear();  // a new connection: its first reply is the greeting
}

void TQlTCPConnection::ReleaseOwnedIOHandler() {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  // Only an owned handler is released; a handler set from outside stays in ioHandler_.
  if (!ownedHandler_) return;
  ownedHandler_.reset();
  ioHandler_ = nullptr;
}

void TQlTCPConnection::Abort() {
  // Takes the same lock as the handler swaps, so the handler cannot be freed while it is aborted.
  std::lock_guard<std::mutex> lock(handlerMutex_);
  if (ioHandler_) ioHandler_->Abort();
}

void TQlTCPConnection::TraceLine(char direction, std::string_view line) {
  // Server lines are always traced; client lines are silent while untracedDepth_ is above 0, and a
  // secret line shows as "***" behind secretPrefix_ when it starts with it.
  if (!onLineTrace_ || (direction == 'C' && untracedDepth_ > 0)) return;
  if (direction != 'C' || !secretLines_) {
    onLineTrace_(direction, std::string(line));
    return;
  }
  const bool kept = !secretPrefix_.empty() && line.starts_with(secretPrefix_);
  onLineTrace_(direction, (kept ? secretPrefix_ : std::string()) + "***");
}

void TQlTCPConnection::FireDisconnected() {
  if (onDisconnected_) onDisconnected_(*this);
}

// ---- writing ----

void TQlTCPConnection::WriteText(const std::string& text) {
  if (text.empty()) return;
  WriteBytes(text.data(), static_cast<int32_t>(text.size()));
}

void TQlTCPConnection::WriteTextLine(std::string_view text) {
  if (Gathering()) {
    gathered_.append(text).append("\r\n");
    FlushWhenFull();
  } else {
    WriteText(std::string(text) + "\r\n");
  }
  // Traced only after the write, so a write that raises is not traced; a gathered line is traced
  // before its bytes leave.
  TraceLine('C', text);
}

void TQlTCPConnection::WriteTextLines(const StringList& lines) {
  for (const auto& line : lines) WriteTextLine(line);
}

void TQlTCPConnection::WriteBytes(const void* bytes, int32_t count) {
  // A non-positive count or null pointer writes nothing.
  if (count <= 0 || bytes == nullptr) return;
  if (Gathering() || !gathered_.empty()) {
    // Behind bytes still gathered, so the order on the wire stays the order written.
    gathered_.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    if (Gathering()) {
      FlushWhenFull();
    } else {
      // Not gathering, but bytes are left over: they go out now together with these.
      FlushWrites();
    }
    return;
  }
  SendAll(static_cast<const char*>(bytes), count);
}

void TQlTCPConnection::FlushWhenFull() {
  // The threshold is at least 1, so a sendBufferSize_ of 0 or less flushes on every append.
  if (gathered_.size() >= static_cast<size_t>(std::max(sendBufferSize_, 1))) FlushWrites();
}

void TQlTCPConnection::FlushWrites() {
  if (gathered_.empty()) return;
  // Taken out first: a failed send closes the transport, which drops what is
  // gathered, and must not pull the bytes away under the send.
  std::string sending;
  sending.swap(gathered_);
  SendAll(sending.data(), static_cast<int32_t>(sending.size()));
  sending.clear();
  gathered_.swap(sending);  // the block serves the next lines again
}

void TQlTCPConnection::SendAll(const char* bytes, int32_t count) {
  // Raises even with unread input buffered, since a send to a closed peer cannot succeed.
  CheckPeerClosed(true, true);
  if (!IsOpen()) throw EQlNotConnected();
  int32_t pos = 0;
  do {
    // SendSome may move only part of the bytes; the loop resends the rest from pos.
    const int32_t sent = ioHandler_->SendSome(bytes + pos, count - pos);
    peerClosed_ = sent == 0;
    CheckPeerClosed(true, false);
    // A send that moved nothing cannot be retried on a closed transport.
    if (sent == 0) throw EQlConnClosedGracefully();
    auto& stack = SocketStack();
    // For these error numbers the transport is closed before the failure is raised.
    if (stack.CheckSocketResult(sent, {kShutdownError, kAbortedError, kResetError, kTimedOutError})) {
      // The number recorded by the check: closing may change the last error.
      const int32_t error = stack.LastSocketError();
      CloseTransport();
      stack.RaiseSocketFailure(error);
    }
    AddProgress(TWorkMode::wmWrite, sent);
    pos += sent;
  } while (pos < count);
}

// ---- reading ----

int32_t TQlTCPConnection::ReceiveMore(bool raiseIfClosed, int32_t limit, bool raiseOnTimeout) {
  // What the peer is to answer must have left first.
  FlushWrites();
  // -1 takes ReadTimeout; a ReadTimeout of 0 becomes kNoTimeLimit.
  if (limit == -1) limit = readTimeout_ == 0 ? kNoTimeLimit : readTimeout_;
  int32_t result = 0;
  // Passes ignoreBuffered false, so buffered input can still be read after the peer closed.
  CheckPeerClosed(raiseIfClosed, false);
  if (!IsOpen()) {
    if (raiseIfClosed) throw EQlNotConnected();
    return 0;
  }
  int32_t received = 0;
  do {
    received = 0;
    if (!ioHandler_->WaitReadable(limit)) {
      // A time-out either raises or returns -1, as the caller chose.
      if (raiseOnTimeout) throw EQlReadTimeout();
      return -1;
    }
    // A receive of 0 bytes would read as the peer's close.
    receiveBlock_.Resize(std::max(recvBufferSize_, 1));
    received = ioHandler_->ReceiveSome(receiveBlock_.MutableData(), receiveBlock_.Size());
    peerClosed_ = received == 0;
    if (received != 0) {
      auto& stack = SocketStack();
      if (stack.CheckSocketResult(received, {kShutdownError, kAbortedError})) {
        received = 0;
        CloseTransport();
        // The error is raised only when nothing is buffered, so lines already received can still
        // be read.
        if (pendingInput_.Size() == 0) stack.RaiseSocketFailure(stack.LastSocketError());
      }
    }
    if (received > 0) {
      receiveBlock_.Resize(received);
      pendingInput_.Append(receiveBlock_.Data(), received);
    }
    CheckPeerClosed(raiseIfClosed, false);
    result = received;
  } while (received == 0 && IsOpen());
  return result;
}

std::string TQlTCPConnection::ReadTextLine(int32_t maxLength) {
  // -1 takes maxLineLength_; 0 means no limit.
  if (maxLength == -1) maxLength = maxLineLength_;
  int32_t found = 0;
  int32_t scanned = 0;
  for (;;) {
    const int32_t size = pendingInput_.Size();
    if (size > 0) {
      const char* start = pendingInput_.UnreadStart();
      // The search resumes at scanned, so bytes already searched are not searched again after more
      // arrive.
      const void* lf = std::memchr(start + scanned, '\n', static_cast<size_t>(size - scanned));
      if (lf != nullptr) found = static_cast<int32_t>(static_cast<const char*>(lf) - start) + 1;
      scanned = size;
    }
    // found counts the LF, so found - 1 is the line's length with any CR: with maxLength 5,
    // "abcdef\n" gives 7, so 6 > 5 and the line is overlong.
    if (maxLength != 0 && found - 1 > maxLength) return TakeOverlongLine(maxLength);
    if (found != 0) break;
    // No LF yet, but more than maxLength bytes buffered: the line is overlong without waiting for
    // its end.
    if (maxLength != 0 && scanned > maxLength) return TakeOverlongLine(maxLength);
    // A peer already gone never completes the line, so this raises even with bytes buffered.
    CheckPeerClosed(true, true);
    // The connection ended in the middle of a line; that part stays buffered.
    if (ReceiveMore(true, -1, true) == 0) return std::string();
  }
  std::string line = pendingInput_.TakeText(found);
  line.pop_back();
  // Drops the LF, then a CR if there is one, so a bare LF also ends a line.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  TraceLine('S', line);
  return line;
}

std::string TQlTCPConnection::TakeOverlongLine(int32_t maxLength) {
  if (maxLineAction_ == TQlMaxLineAction::maException) throw EQlReadLnMaxLineLengthExceeded();
  // Without maException, the first maxLength bytes come back as a line and the rest stays buffered
  // for the next read.
  std::string part = pendingInput_.TakeText(maxLength);
  TraceLine('S', part);
  return part;
}

// ---- state ----

void TQlTCPConnection::CheckPeerClosed(bool raise, bool ignoreBuffered) {
  bool closed = false;
  if (peerClosed_ || ioHandler_ == nullptr) {
    if (ioHandler_ != nullptr) {
      // The socket is closed and the disconnect reported only while it is still open, so this
      // happens once; later calls just see it closed.
      if (ioHandler_->HasOpenSocket()) {
        CloseTransport();
        ReportStatus(TQlStatus::hsDisconnected);
        FireDisconnected();
      }
      closed = true;
    }
  } else {
    closed = !ioHandler_->HasOpenSocket();
  }
  // ignoreBuffered true raises even while unread input remains.
  if (closed && raise && (pendingInput_.Size() == 0 || ignoreBuffered)) {
    throw EQlConnClosedGracefully();
  }
}

bool TQlTCPConnection::IsOpen() {
  CheckPeerClosed(false, false);
  return ioHandler_ != nullptr && ioHandler_->HasOpenSocket();
}

void TQlTCPConnection::CloseTransport() {
  // Gathered bytes that have not gone out are discarded with the transport.
  gathered_.clear();
  if (ioHandler_ == nullptr) return;
  peerClosed_ = true;
  ioHandler_->CloseEndpoint();
}

void TQlTCPConnection::DropConnection() {
  // The status events and the disconnect event bracket the close and the release of an owned
  // handler.
  ReportStatus(TQlStatus::hsDisconnecting);
  CloseTransport();
  ReleaseOwnedIOHandler();
  FireDisconnected();
  ReportStatus(TQlStatus::hsDisconnected);
}

void TQlTCPConnection::ClearInput() {
  pendingInput_.Clear();
  // Clearing the input also clears the peer-closed flag.
  peerClosed_ = false;
}

// ---- command replies ----

std::string TQlTCPConnection::ReadNonBlankLine(int32_t attemptLimit) {
  ReplyBudget budget;
  return ReadNonBlankLine(attemptLimit, budget);
}

std::string TQlTCPConnection::ReadNonBlankLine(int32_t attemptLimit, ReplyBudget& budget) {
  std::string line;
  for (int32_t attempts = 0; line.empty() && attempts < attemptLimit; ++attempts) {
    // Checked before reading, so a server that never ends its reply is not waited for.
    if (budget.lines == kMaxReplyLines) {
      throw EQlProtocolReplyError(
          0, "Reply too long: more than " + std::to_string(kMaxReplyLines) + " lines.");
    }
    line = ReadTextLine();
    ++budget.lines;
    // Each line counts with two bytes for its line end, whatever it arrived with.
    budget.bytes += static_cast<int64_t>(line.size()) + 2;  // the line end counted as CR LF
    if (budget.bytes > kMaxReplyBytes) {
      throw EQlProtocolReplyError(
          0, "Reply too long: more than " + std::to_string(kMaxReplyBytes) + " bytes.");
    }
    // A line of blanks alone counts against the budget and is skipped; after attemptLimit blank
    // lines the empty line is returned.
    line = Trim(line);
  }
  return line;
}

void TQlTCPConnection::ReadReply() {
  // One budget is shared by every line of the reply.
  ReplyBudget budget;
  StringList lines{ReadNonBlankLine(INT32_MAX, budget)};
  const std::string& first = lines.front();
  if (first.size() > 3 && first[3] == '-') {
    const std::string endMark = first.substr(0, 3) + " ";
    for (;;) {
      std::string line = ReadNonBlankLine(INT32_MAX, budget);
      // The reply ends at a line starting with the first line's code and a space, compared without
      // regard to case, or at a line shorter than four characters: "250-SIZE" continues, "250 OK"
      // ends.
      const bool last = line.size() < 4 || SameTextAscii(std::string_view(line).substr(0, 4), endMark);
      lines.push_back(std::move(line));
      if (last) break;
    }
  }
  lastReply_.LoadReplyLines(lines);
}

int16_t TQlTCPConnection::CheckReplyCode(int16_t code, const TQlReplyCodes& expected) {
  // An empty list accepts any code.
  if (!expected.empty() && std::find(expected.begin(), expected.end(), code) == expected.end()) {
    RaiseReplyError();
  }
  return code;
}

void TQlTCPConnection::RaiseReplyError() {
  throw EQlProtocolReplyError(lastReply_.NumericCode(), JoinLines(lastReply_.Text()),
                              replyCommand_);
}

void TQlTCPConnection::AnsweringCommand(std::string_view line) {
  // A secret line without a kept command word (a login's user name or
  // password) continues the command that asked for it.
  if (secretLines_ && secretPrefix_.empty()) return;
  // The command word is the text up to the first space, upper-cased; a line without a space is
  // taken whole.
  replyCommand_ = UpperCaseAscii(line.substr(0, line.find(' ')));
}

int16_t TQlTCPConnection::ExpectReply(const TQlReplyCodes& expected) {
  ReadReply();
  return CheckReplyCode(static_cast<int16_t>(lastReply_.NumericCode()), expected);
}

int16_t TQlTCPConnection::ExchangeCommand(const std::string& line, const TQlReplyCodes& expected) {
  AnsweringCommand(line);
  WriteTextLine(line);
  return ExpectReply(expected);
}

int16_t TQlTCPConnection::ExchangeCommand(const std::string& line, int16_t expected) {
  // -1 accepts any code.
  return ExchangeCommand(line, expected == -1 ? TQlReplyCodes{} : TQlReplyCodes{expected});
}

}  // namespace quillet
