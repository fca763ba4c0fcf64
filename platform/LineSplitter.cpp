#include "platform/LineSplitter.h"

#include <algorithm>
#include <cstring>

namespace quillet {

void LineSplitter::Add(std::string_view piece) {
  if (!prefix_.empty()) piece = TakePrefix(piece);
  AddText(piece);
}

// Holds the text's first bytes back until they show whether they are the prefix.
std::string_view LineSplitter::TakePrefix(std::string_view piece) {
  const size_t wanted = std::min(prefix_.size() - head_.size(), piece.size());
  head_.append(piece.substr(0, wanted));
  piece.remove_prefix(wanted);
  const bool complete = head_.size() == prefix_.size();
  if (!complete && prefix_.starts_with(head_)) return piece;
  const bool matched = complete && head_ == prefix_;
  prefix_.clear();
  if (!matched) AddText(head_);
  head_.clear();
  return piece;
}

void LineSplitter::AddText(std::string_view piece) {
  if (piece.empty()) return;
  size_t start = 0;
  if (afterCr_) {
    afterCr_ = false;
    if (piece.front() == '\n') start = 1;
  }
  // Most texts hold no CR: their lines end at the next LF, one search a line.
  const bool hasCr = std::memchr(piece.data() + start, '\r', piece.size() - start) != nullptr;
  while (start < piece.size()) {
    const size_t end = hasCr ? FindLineBreak(piece, start) : piece.find('\n', start);
    if (end == std::string_view::npos) {
      rest_.append(piece.substr(start));
      return;
    }
    if (rest_.empty()) {
      AddLine(piece.substr(start, end - start));
    } else {
      rest_.append(piece.substr(start, end - start));
      EndLine();
    }
    const bool crLf = piece[end] == '\r' && end + 1 < piece.size() && piece[end + 1] == '\n';
    afterCr_ = piece[end] == '\r' && end + 1 == piece.size();
    start = end + (crLf ? 2 : 1);
  }
}

void LineSplitter::EndLine() {
  if (ListsLines()) {
    lines_.push_back(std::move(rest_));
  } else {
    AddLine(rest_);
  }
  rest_.clear();
}

void LineSplitter::AddLine(std::string_view line) {
  if (text_ != nullptr) {
    text_->Append(line);
  } else if (onLine_) {
    onLine_(line);
  } else {
    lines_.emplace_back(line);
  }
}

StringList LineSplitter::Finish() {
  if (!prefix_.empty()) {
    // A text shorter than the prefix is not the prefix.
    prefix_.clear();
    AddText(head_);
    head_.clear();
  }
  if (!rest_.empty()) EndLine();
  afterCr_ = false;
  StringList lines;
  lines.swap(lines_);
  return lines;
}

}  // namespace quillet
