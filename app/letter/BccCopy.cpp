#include "app/letter/BccCopy.h"

#include "smtp/SMTP.h"

namespace quillet {

// Header lines are never empty: the first empty line ends the header block.
void TBccCopySink::MessageLine(const std::string& line) noexcept {
  if (!headerEnded_ && line.empty()) {
    headerEnded_ = true;
    for (const std::string& bcc : bccLines_) copy_.MessageLine(bcc);
  }
  copy_.MessageLine(line);
}

TBccCopyInstalled::TBccCopyInstalled(TQlSMTP& client, StringList bccLines)
    : client_(client), previous_(client.MessageCopy()) {
  if (previous_ == nullptr || bccLines.empty()) return;
  sink_.emplace(*previous_, std::move(bccLines));
  client_.SetMessageCopy(&*sink_);
}

TBccCopyInstalled::~TBccCopyInstalled() { client_.SetMessageCopy(previous_); }

}  // namespace quillet
