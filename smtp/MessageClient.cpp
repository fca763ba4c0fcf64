#include "smtp/MessageClient.h"

#include <algorithm>
#include <climits>

#include "coders/EncodedWords.h"
#include "coders/QuotedPrintable.h"
#include "smtp/MessageSize.h"

namespace quillet {

namespace {

constexpr const char* kEncodingTextStatus = "Encoding text";

// The lines a stored line stands for on the wire: itself, or, when it holds
// CR or LF, the lines the body's own text split gives.
StringList WireLines(std::string_view line) {
  if (FindLineBreak(line) == std::string::npos) return {std::string(line)};
  return SplitLines(line);
}

bool StartsWithDot(std::string_view line) { return !line.empty() && line.front() == '.'; }

// The progress counter is 32 bits wide; a larger message shows as full early.
int32_t ProgressTotal(uint64_t size) {
  return static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
}

// The write work of one message, ended on every path.
class WorkScope {
 public:
  WorkScope(TQlComponent& component, int32_t total) : component_(component) {
    component_.BeginProgress(TWorkMode::wmWrite, total);
  }
  ~WorkScope() { component_.EndProgress(TWorkMode::wmWrite); }
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;

 private:
  TQlComponent& component_;
};

}  // namespace

void TQlMessageClient::WriteMessage(TQlMessage& message, bool headersOnly) {
  // Nothing is answered before the final dot, so the lines may leave in large
  // sends instead of one each.
  const WriteGathering gathering(*this);
  const WorkScope work(*this, headersOnly ? 0 : ProgressTotal(MessageSize(message)));
  if (!message.NoEncode()) {
    WriteMessageHeader(message);
    WriteMessageLine("", "");
    if (!headersOnly) {
      if (message.AttachmentCount() > 0) {
        WriteMultipartBody(message);
      } else {
        WriteMessageBody(message);
      }
    }
  } else {
    for (const auto& line : message.RawHeaders().Lines()) WriteMessageLine(line, line);
    WriteMessageLine("", "");
    if (!headersOnly) {
      message.ForEachBodyLine([this](std::string_view line) { WriteMessageLine(line, line); });
    }
  }
  FlushWrites();
}

void TQlMessageClient::WriteMessageHeader(TQlMessage& message) {
  const std::unique_ptr<TQlHeaderList> headers = message.BuildHeaders();
  for (const auto& line : headers->Lines()) WriteDataLine(line);
}

void TQlMessageClient::WriteMessageBody(TQlMessage& message) {
  const TTransfer transfer = ChooseHeaderCharset().VTransferHeader;
  BeginProgress(TWorkMode::wmWrite, 0);
  try {
    ReportStatus(TQlStatus::hsStatusText, {kEncodingTextStatus});
    if (SameTextAscii(message.ContentTransferEncoding(), "quoted-printable")) {
      WriteQuotedPrintableLines(message);
    } else if (transfer == TTransfer::iso2022jp && !SameTextAscii(message.CharSet(), kUtf8CharSet)) {
      message.ForEachBodyLine([this](std::string_view stored) {
        for (const auto& line : WireLines(stored)) {
          const std::string converted = ConvertToIso2022Jp(line);
          // The dot test looks at the line before conversion.
          WriteMessageLine(converted, StartsWithDot(line) ? "." + converted : converted);
        }
      });
    } else {
      WriteBodyLines(message);
    }
  } catch (...) {
    EndProgress(TWorkMode::wmWrite);
    throw;
  }
  EndProgress(TWorkMode::wmWrite);
}

void TQlMessageClient::WriteBodyLines(TQlMessage& message) {
  if (!message.BodyText().Empty()) {
    // A text's lines hold no line break to split at.
    message.BodyText().ForEachLine([this](std::string_view line) { WriteStuffedLine(line); });
    return;
  }
  message.ForEachBodyLine([this](std::string_view line) { WriteDataLine(line); });
}

void TQlMessageClient::WriteQuotedPrintableLines(TQlMessage& message) {
  StringList encoded;
  message.ForEachBodyLine([&](std::string_view stored) {
    for (const auto& line : WireLines(stored)) {
      encoded.clear();
      AppendQuotedPrintableLines(line, encoded);
      for (const auto& piece : encoded) WriteDataLine(piece);
    }
  });
}

void TQlMessageClient::WriteDataLine(std::string_view line) {
  if (FindLineBreak(line) == std::string::npos) {
    WriteStuffedLine(line);
    return;
  }
  for (const auto& piece : SplitLines(line)) WriteStuffedLine(piece);
}

void TQlMessageClient::WriteStuffedLine(std::string_view piece) {
  if (StartsWithDot(piece)) {
    stuffed_.assign(1, '.').append(piece);
    WriteMessageLine(piece, stuffed_);
  } else {
    WriteMessageLine(piece, piece);
  }
}

void TQlMessageClient::WriteMessageLine(std::string_view line, std::string_view wire) {
  WriteTextLine(wire);
  if (messageCopy_ == nullptr) return;
  copyLine_.assign(line);
  messageCopy_->MessageLine(copyLine_);
}

}  // namespace quillet
