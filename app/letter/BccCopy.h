#pragma once
// The sender's copy of a letter with blind copies: the lines of the message
// as they went out, with the Bcc header added at the end of the header block
// (RFC 5322 section 3.6.3), so the copy shows who had the hidden copy while
// the recipients' message never does.

#include <optional>
#include <string>

#include "platform/TextUtils.h"
#include "smtp/MessageClient.h"

namespace quillet {

class TQlSMTP;

class TBccCopySink : public TQlMessageSink {
 public:
  // copy: where the lines go on to; not owned.
  TBccCopySink(TQlMessageSink& copy, StringList bccLines)
      : copy_(copy), bccLines_(std::move(bccLines)) {}

  void MessageLine(const std::string& line) noexcept override;

 private:
  TQlMessageSink& copy_;
  StringList bccLines_;
  bool headerEnded_ = false;
};

// While it lives, the client's message copy (if any) gets the Bcc header
// lines too; the copy set before comes back at the end.
class TBccCopyInstalled {
 public:
  TBccCopyInstalled(TQlSMTP& client, StringList bccLines);
  ~TBccCopyInstalled();
  TBccCopyInstalled(const TBccCopyInstalled&) = delete;
  TBccCopyInstalled& operator=(const TBccCopyInstalled&) = delete;

 private:
  TQlSMTP& client_;
  TQlMessageSink* previous_;
  std::optional<TBccCopySink> sink_;
};

}  // namespace quillet
