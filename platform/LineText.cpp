#include "platform/LineText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/TextUtils.h"

namespace quillet {

namespace {

struct LineBytes {
  bool ascii = true;
  bool nul = false;
};

// Both in one pass, eight bytes at a time and without a branch: every line
// of a long letter comes here twice.
LineBytes LookAt(std::string_view line) {
  constexpr uint64_t kLowBits = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  uint64_t high = 0;
  uint64_t zero = 0;  // some high bit set exactly when some byte was 0
  const auto take = [&](uint64_t word) {
    high |= word;
    zero |= (word - kLowBits) & ~word;
  };
  size_t i = 0;
  for (uint64_t word = 0; i + sizeof word <= line.size(); i += sizeof word) {
    std::memcpy(&word, line.data() + i, sizeof word);
    take(word);
  }
  if (i < line.size()) {
    // The last bytes padded with 1, which is neither high nor zero.
    uint64_t word = kLowBits;
    std::memcpy(&word, line.data() + i, line.size() - i);
    take(word);
  }
  return {(high & kHighBits) == 0, (zero & kHighBits) != 0};
}

}  // namespace

LineText LineText::NotingOnly() {
  LineText text;
  text.keeps_ = false;
  return text;
}

void LineText::Append(std::string_view line) {
  // Looked at while the line is fresh in the cache, instead of in passes of
  // their own over the whole text later.
  const LineBytes bytes = LookAt(line);
  Note(line, bytes.ascii, bytes.nul);
  if (ansiForm_) NoteInAnsi(line, bytes.ascii, bytes.nul);
  if (!keeps_) return;
  text_.append(line);
  text_ += '\n';
}

void LineText::Note(std::string_view line, bool ascii, bool nul) {
  // A line feed cannot cut a valid UTF-8 sequence, so the lines are valid
  // exactly when the text is.
  ascii_ = ascii_ && ascii;
  nul_ = nul_ || nul;
  if (!ascii && utf8_) utf8_ = quillet::IsValidUtf8(line);
  longestLine_ = std::max(longestLine_, line.size());
  fromLine_ = fromLine_ || line.starts_with("From ");
  bytes_ += line.size() + 1;
  ++lineCount_;
}

// Every code page holds ASCII as it is: such a line is noted as it stands.
// A copy of this text notes its own lines from here on.
void LineText::NoteInAnsi(std::string_view line, bool ascii, bool nul) {
  if (ansiForm_.use_count() > 1) ansiForm_ = std::make_shared<LineText>(*ansiForm_);
  if (ascii) {
    ansiForm_->Note(line, ascii, nul);
    return;
  }
  const std::optional<std::string> converted = InAnsiCodePage(line);
  if (converted) {
    ansiForm_->Append(*converted);
  } else {
    ansiForm_.reset();
  }
}

void LineText::NoteAnsiForm() {
  notesAnsiForm_ = true;
  ansiForm_ = std::make_shared<LineText>(NotingOnly());
}

std::optional<LineText> LineText::AnsiForm() const {
  if (!ansiForm_ || !reader_) return std::nullopt;
  LineText form = *ansiForm_;
  form.reader_ = [source = reader_](const LineVisitor& visit) {
    source([&visit](std::string_view line) {
      if (quillet::IsAscii(line)) {
        visit(line);
        return;
      }
      const std::optional<std::string> converted = InAnsiCodePage(line);
      if (!converted) throw EStreamError("A line of the letter changed while it was being sent; nothing was delivered.");
      visit(*converted);
    });
  };
  return form;
}

bool LineText::SameFacts(const LineText& other) const {
  return lineCount_ == other.lineCount_ && bytes_ == other.bytes_ &&
         longestLine_ == other.longestLine_ && ascii_ == other.ascii_ && utf8_ == other.utf8_ &&
         nul_ == other.nul_ && fromLine_ == other.fromLine_;
}

}  // namespace quillet
