/*
 * Writes a message onto the connection by handing the lines of a TQlMessageText to DataLines, a
 * receiver that sends each one through WriteStuffedLine or WriteMessageLine. WriteMessageLine is
 * the one funnel: it sends the wire form, then gives the unstuffed form to the message copy when
 * one is set. WriteMessageText wraps the writing in gathered sends and a wmWrite progress scope,
 * and flushes before it returns. stuffed_ and copyLine_ are buffers reused from line to line.
 */
#include "smtp/MessageClient.h"

#include <algorithm>
#include <cstdint>

#include "smtp/MessageSize.h"

namespace quillet {

namespace {

// Reported once, when the text body is about to follow.
constexpr const char* kEncodingTextStatus = "Encoding text";

// An empty line has no dot to double.
bool StartsWithDot(std::string_view line) { return !line.empty() && line.front() == '.'; }

// The write work of one message, ended on every path.
class WorkScope {
 public:
  WorkScope(TQlComponent& component, int64_t total) : component_(component) {
    component_.BeginProgress(TWorkMode::wmWrite, total);
  }
  // The destructor also runs when a write throws, so the wmWrite work is always ended.
  ~WorkScope() { component_.EndProgress(TWorkMode::wmWrite); }
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;

 private:
  TQlComponent& component_;
};

}  // namespace

class TQlMessageClient::DataLines final : public TQlMessageLines {
 public:
  explicit DataLines(TQlMessageClient& client) : client_(client) {}

  void Line(std::string_view line) override { client_.WriteStuffedLine(line); }
  // The caller vouches for the line: no dot is doubled.
  void StoredLine(std::string_view line) override { client_.WriteMessageLine(line, line); }
  void TextBodyBegins() override {
    client_.ReportStatus(TQlStatus::hsStatusText, {kEncodingTextStatus});
  }
  // The base class cuts the Base64 lines and hands each back through the virtual Line, so stuffing
  // and copying still apply to them.
  void Base64Lines(TQlPartSource& source) override {
    const UntracedLines untraced(client_);
    TQlMessageLines::Base64Lines(source);
  }

 private:
  TQlMessageClient& client_;
};

void TQlMessageClient::WriteMessage(TQlMessage& message, bool headersOnly) {
  const TQlMessageText text(message);
  // With headersOnly the body is not counted, and the work total is 0.
  WriteMessageText(text, headersOnly ? 0 : MessageSize(text), headersOnly);
}

void TQlMessageClient::WriteMessageText(const TQlMessageText& text, uint64_t size,
                                        bool headersOnly) {
  // Nothing is answered before the final dot, so the lines may leave in large
  // sends instead of one each.
  const WriteGathering gathering(*this);
  // A size above INT64_MAX is clamped to INT64_MAX rather than wrapping to a negative total.
  const WorkScope work(*this, static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)));
  DataLines lines(*this);
  text.WriteTo(lines, headersOnly);
  // This is reached only when WriteTo returns normally, and it is still inside the gathering
  // scope.
  FlushWrites();
}

void TQlMessageClient::WriteMessageHeader(TQlMessage& message) {
  const std::unique_ptr<TQlHeaderList> headers = message.BuildHeaders();
  DataLines lines(*this);
  // Each header line goes through DataLine, so a header holding a line break leaves as several
  // lines; no empty line follows.
  for (const auto& line : headers->Lines()) lines.DataLine(line);
}

void TQlMessageClient::WriteMessageBody(TQlMessage& message) {
  const WorkScope work(*this, 0);
  DataLines lines(*this);
  TQlMessageText::WriteTextBody(message, lines);
}

void TQlMessageClient::WriteBodyLines(TQlMessage& message) {
  DataLines lines(*this);
  TQlMessageText::WriteBodyLines(message, lines);
}

void TQlMessageClient::WriteStuffedLine(std::string_view piece) {
  if (StartsWithDot(piece)) {
    // For example, ".x" goes out as "..x" while the copy still gets ".x"; assign reuses the
    // buffer's room.
    stuffed_.assign(1, '.').append(piece);
    WriteMessageLine(piece, stuffed_);
  } else {
    WriteMessageLine(piece, piece);
  }
}

void TQlMessageClient::WriteMessageLine(std::string_view line, std::string_view wire) {
  WriteTextLine(wire);
  // The copy gets a line only after its wire form was written; if WriteTextLine throws, the copy
  // never sees that line.
  if (messageCopy_ == nullptr) return;
  // MessageLine takes a std::string, so the view is copied into a member whose room is kept from
  // line to line.
  copyLine_.assign(line);
  messageCopy_->MessageLine(copyLine_);
}

}  // namespace quillet
