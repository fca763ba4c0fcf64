#pragma once
// Lines of a text that arrives in pieces (a file read block by block), so the
// whole text is never held beside its lines.

#include <string>
#include <string_view>

#include "platform/LineText.h"
#include "platform/TextUtils.h"

namespace quillet {

// Gives the lines SplitLines gives for the whole text, whatever the pieces:
// a CR at the end of one piece and an LF at the start of the next are one
// line break. A text that starts with droppedPrefix (a byte-order mark) loses it.
// The lines go to the list Finish gives or, when a LineText or a visitor is
// given, onto the end of that text or to the visitor, one by one (Finish then
// gives an empty list).
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view droppedPrefix = {}) : prefix_(droppedPrefix) {}
  LineSplitter(LineText& into, std::string_view droppedPrefix)
      : prefix_(droppedPrefix), text_(&into) {}
  LineSplitter(LineText::LineVisitor onLine, std::string_view droppedPrefix)
      : prefix_(droppedPrefix), onLine_(std::move(onLine)) {}

  bool ListsLines() const { return text_ == nullptr && !onLine_; }
  // Room for this many lines, so the list is not copied as it grows.
  void Reserve(size_t lines) { lines_.reserve(lines); }
  // Room for this many bytes in the text given, so it is not copied as it grows.
  void ReserveBytes(size_t bytes) {
    if (text_ != nullptr) text_->ReserveBytes(bytes);
  }
  void Add(std::string_view piece);
  // The lines of the whole text, once everything is added.
  StringList Finish();

 private:
  std::string_view TakePrefix(std::string_view piece);
  void AddText(std::string_view piece);
  void EndLine();
  void AddLine(std::string_view line);

  std::string prefix_;  // still to be matched at the start of the text
  std::string head_;    // the text's first bytes while they may be the prefix
  StringList lines_;
  LineText* text_ = nullptr;  // not owned; nullptr: the lines go to onLine_ or lines_
  LineText::LineVisitor onLine_;
  std::string rest_;    // the line not yet ended
  bool afterCr_ = false;  // the last piece ended in CR: a leading LF belongs to it
};

}  // namespace quillet
