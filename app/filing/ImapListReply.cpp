#include "app/filing/ImapListReply.h"

#include <optional>
#include <string_view>

#include "platform/TextUtils.h"

namespace quillet {

namespace {

// Under a gigabyte: more is no folder name, and the count stays in a size_t.
constexpr size_t kLongestLiteralDigits = 9;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ASTRING-CHAR: ATOM-CHAR or "]". Bytes above 127 are taken too, as servers
// that speak UTF-8 (RFC 6855) write them.
bool IsAStringChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x1F || byte == 0x7F) return false;
  return std::string_view("(){ %*\"\\").find(c) == std::string_view::npos;
}

// A cursor over the replies; each Take either consumes what it names or
// leaves the position where it was found wanting.
class ReplyReader {
 public:
  explicit ReplyReader(const std::string& text) : text_(text) {}

  bool AtEnd() const { return at_ >= text_.size(); }
  size_t Position() const { return at_; }
  void Seek(size_t position) { at_ = position; }

  bool TakeChar(char c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // A word of the grammar, such as LIST or NIL, in any case.
  bool TakeWord(std::string_view word) {
    if (text_.size() - at_ < word.size() ||
        !SameTextAscii(std::string_view(text_).substr(at_, word.size()), word)) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  bool AtLineEnd() const {
    return AtEnd() || text_[at_] == '\n' || text_.compare(at_, 2, "\r\n") == 0;
  }

  // astring: an atom, a quoted string or a literal.
  std::optional<std::string> AString() {
    if (!AtEnd() && text_[at_] == '"') return Quoted();
    if (!AtEnd() && text_[at_] == '{') return Literal();
    const size_t start = at_;
    while (!AtEnd() && IsAStringChar(text_[at_])) ++at_;
    if (at_ == start) return std::nullopt;
    return text_.substr(start, at_ - start);
  }

  std::optional<std::string> Quoted() {
    const size_t start = at_;
    if (!TakeChar('"')) return std::nullopt;
    std::string value;
    while (!AtEnd()) {
      char c = text_[at_++];
      if (c == '"') return value;
      if (c == '\\') {
        // quoted-specials are the only escapes.
        if (AtEnd() || (text_[at_] != '"' && text_[at_] != '\\')) break;
        c = text_[at_++];
      } else if (c == '\r' || c == '\n' || c == '\0') {
        break;
      }
      value += c;
    }
    at_ = start;
    return std::nullopt;
  }

  std::optional<std::string> Literal() {
    const size_t start = at_;
    const std::optional<size_t> length = LiteralHead();
    if (!length || text_.size() - at_ < *length ||
        text_.find('\0', at_) < at_ + *length) {  // CHAR8 holds no NUL
      at_ = start;
      return std::nullopt;
    }
    std::string value = text_.substr(at_, *length);
    at_ += *length;
    return value;
  }

  // "(" [flag *(SP flag)] ")", each flag an atom with or without its "\".
  std::optional<std::vector<std::string>> Flags() {
    const size_t start = at_;
    std::vector<std::string> flags;
    if (!TakeChar('(')) return std::nullopt;
    while (!TakeChar(')')) {
      if ((!flags.empty() && !TakeChar(' ')) || !Flag(flags)) {
        at_ = start;
        return std::nullopt;
      }
    }
    return flags;
  }

  // Past the end of the reply at the position: its line end, and the line
  // ends of the literals the reply holds with their bytes.
  void SkipReply() {
    while (!AtEnd()) {
      const size_t lineFeed = text_.find('\n', at_);
      if (lineFeed == std::string::npos) {
        at_ = text_.size();
        return;
      }
      const size_t lineStart = at_;
      const size_t lineEnd = lineFeed > at_ && text_[lineFeed - 1] == '\r' ? lineFeed - 1 : lineFeed;
      at_ = lineFeed + 1;
      const std::optional<size_t> literal = LiteralAnnouncedBefore(lineStart, lineEnd);
      if (!literal) return;
      at_ += std::min(*literal, text_.size() - at_);
    }
  }

 private:
  bool Flag(std::vector<std::string>& flags) {
    const size_t start = at_;
    TakeChar('\\');
    const size_t name = at_;
    while (!AtEnd() && IsAStringChar(text_[at_]) && text_[at_] != ']') ++at_;
    if (at_ == name) return false;
    flags.push_back(text_.substr(start, at_ - start));
    return true;
  }

  // "{" number ["+"] "}" and its line end; the number, or nothing.
  std::optional<size_t> LiteralHead() {
    if (!TakeChar('{')) return std::nullopt;
    size_t length = 0;
    const size_t digits = at_;
    while (!AtEnd() && IsDigit(text_[at_]) && at_ - digits < kLongestLiteralDigits) {
      length = length * 10 + static_cast<size_t>(text_[at_++] - '0');
    }
    if (at_ == digits) return std::nullopt;
    TakeChar('+');
    if (!TakeChar('}')) return std::nullopt;
    if (!TakeChar('\n') && !(TakeChar('\r') && TakeChar('\n'))) return std::nullopt;
    return length;
  }

  // The length of a literal whose "{n}" ends the line [lineStart, lineEnd).
  std::optional<size_t> LiteralAnnouncedBefore(size_t lineStart, size_t lineEnd) const {
    const size_t open = text_.rfind('{', lineEnd);
    if (open == std::string::npos || open < lineStart || lineEnd == open ||
        text_[lineEnd - 1] != '}') {
      return std::nullopt;
    }
    ReplyReader head(text_);
    head.Seek(open);
    const std::optional<size_t> length = head.LiteralHead();
    if (!length || head.Position() != at_) return std::nullopt;
    return length;
  }

  const std::string& text_;
  size_t at_ = 0;
};

// mailbox-list = "(" [mbx-list-flags] ")" SP (DQUOTE QUOTED-CHAR DQUOTE / nil)
// SP mailbox [SP mbox-list-extended], after "* LIST ".
std::optional<ListedMailbox> ReadListReply(ReplyReader& reader) {
  if (!reader.TakeChar('*') || !reader.TakeChar(' ') || !reader.TakeWord("LIST") ||
      !reader.TakeChar(' ')) {
    return std::nullopt;
  }
  ListedMailbox mailbox;
  std::optional<std::vector<std::string>> flags = reader.Flags();
  if (!flags || !reader.TakeChar(' ')) return std::nullopt;
  mailbox.attributes = std::move(*flags);
  if (!reader.TakeWord("NIL")) {
    const std::optional<std::string> delimiter = reader.Quoted();
    if (!delimiter || delimiter->size() != 1) return std::nullopt;
    mailbox.delimiter = (*delimiter)[0];
  }
  if (!reader.TakeChar(' ')) return std::nullopt;
  std::optional<std::string> name = reader.AString();
  if (!name || !(reader.AtLineEnd() || reader.TakeChar(' '))) return std::nullopt;
  mailbox.name = std::move(*name);
  return mailbox;
}

}  // namespace

std::vector<ListedMailbox> ListedMailboxes(const std::string& replies) {
  std::vector<ListedMailbox> listed;
  ReplyReader reader(replies);
  while (!reader.AtEnd()) {
    const size_t start = reader.Position();
    if (std::optional<ListedMailbox> mailbox = ReadListReply(reader)) {
      listed.push_back(std::move(*mailbox));
    } else {
      reader.Seek(start);
    }
    reader.SkipReply();
  }
  return listed;
}

}  // namespace quillet
