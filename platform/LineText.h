#pragma once
// Lines kept in one text, each followed by LF, or kept elsewhere (a file) and
// read again whenever they are wanted. A long letter then costs its bytes and
// one byte a line, or nothing at all, where a list costs a string (and its
// allocation) for every line. What the send must know of the lines - their
// size on the wire, whether they are ASCII or UTF-8, their longest line - is
// noted as they are appended, so it needs no pass of its own.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class LineText {
 public:
  using LineVisitor = std::function<void(std::string_view line)>;
  // Gives the lines again, in order; raises when they can no longer be had
  // as they were first appended.
  using LineReader = std::function<void(const LineVisitor& visit)>;

  // A text that notes the lines appended to it but keeps none of them.
  static LineText NotingOnly();

  void ReserveBytes(size_t bytes) {
    if (keeps_) text_.reserve(bytes);
  }
  // The line must hold no CR and no LF.
  void Append(std::string_view line);
  // A text noting only, once every line is appended: from now on its lines
  // come from reader.
  void ReadFrom(LineReader reader) { reader_ = std::move(reader); }

  bool Empty() const { return lineCount_ == 0; }
  size_t LineCount() const { return lineCount_; }
  // The bytes of the lines, each followed by LF.
  size_t Bytes() const { return bytes_; }
  // No byte of 128 or above.
  bool IsAscii() const { return ascii_; }
  bool IsValidUtf8() const { return utf8_; }
  bool HoldsNul() const { return nul_; }
  // The length of the longest line.
  size_t LongestLine() const { return longestLine_; }
  // Whether some line begins with "From " (mbox stores change such a line).
  bool HasFromLine() const { return fromLine_; }
  // Whether everything noted of the lines is the same.
  bool SameFacts(const LineText& other) const;

  // Called before the first line: the lines are also noted as the ANSI code
  // page has them (CodePage.h) - whether every one fits it and what they are
  // like converted - each line beyond ASCII converted as it comes and then
  // dropped, so a long letter's fit is known once it is read, with no pass
  // and no copy of its own.
  void NoteAnsiForm();
  bool NotesAnsiForm() const { return notesAnsiForm_; }
  // With the form noted, for lines read from elsewhere (ReadFrom): the lines
  // in the ANSI code page, each converted whenever it is visited, when every
  // line fits; nothing when one does not. Raises EStreamError when a line no
  // longer fits as it is visited.
  std::optional<LineText> AnsiForm() const;

  // Calls visit(std::string_view line) for every line, in order.
  template <class Visit>
  void ForEachLine(Visit&& visit) const {
    if (reader_) {
      reader_(LineVisitor(visit));
      return;
    }
    const std::string_view text = text_;
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      visit(text.substr(start, end - start));
      start = end + 1;
    }
  }

 private:
  void Note(std::string_view line, bool ascii, bool nul);
  void NoteInAnsi(std::string_view line, bool ascii, bool nul);

  std::string text_;  // the lines, when they are kept here
  bool keeps_ = true;
  LineReader reader_;
  size_t lineCount_ = 0;
  size_t bytes_ = 0;
  size_t longestLine_ = 0;
  bool ascii_ = true;
  bool utf8_ = true;
  bool nul_ = false;
  bool fromLine_ = false;
  bool notesAnsiForm_ = false;
  // Noting only: the lines so far in the code page; null once one did not fit.
  std::shared_ptr<LineText> ansiForm_;
};

}  // namespace quillet
