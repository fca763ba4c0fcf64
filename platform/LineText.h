#pragma once
// Lines kept in one text, each followed by LF. A long letter read from a file
// then costs its bytes and one byte a line, where a list costs a string (and
// its allocation) for every line. Since no line holds a line break, the text's
// size on the wire and whether it is ASCII are known without another pass.

#include <string>
#include <string_view>

namespace quillet {

class LineText {
 public:
  void ReserveBytes(size_t bytes) { text_.reserve(bytes); }
  // The line must hold no CR and no LF.
  void Append(std::string_view line);
  bool Empty() const { return text_.empty(); }
  // Every line followed by LF.
  const std::string& Text() const { return text_; }
  size_t LineCount() const { return lineCount_; }
  // No byte of 128 or above.
  bool IsAscii() const { return ascii_; }
  // The length of the longest line.
  size_t LongestLine() const { return longestLine_; }
  // Whether some line begins with "From " (mbox stores change such a line).
  bool HasFromLine() const { return fromLine_; }

  // Calls visit(std::string_view line) for every line, in order.
  template <class Visit>
  void ForEachLine(Visit&& visit) const {
    const std::string_view text = text_;
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      visit(text.substr(start, end - start));
      start = end + 1;
    }
  }

 private:
  std::string text_;
  size_t lineCount_ = 0;
  size_t longestLine_ = 0;
  bool ascii_ = true;
  bool fromLine_ = false;
};

}  // namespace quillet
