#pragma once
// Lines kept in one text, each followed by LF. A long letter read from a file
// then costs its bytes and one byte a line, where a list costs a string (and
// its allocation) for every line.

#include <string>
#include <string_view>

namespace quillet {

class LineText {
 public:
  void ReserveBytes(size_t bytes) { text_.reserve(bytes); }
  // The line must hold no CR and no LF.
  void Append(std::string_view line) {
    text_.append(line);
    text_ += '\n';
  }
  bool Empty() const { return text_.empty(); }
  // Every line followed by LF.
  const std::string& Text() const { return text_; }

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
};

}  // namespace quillet
