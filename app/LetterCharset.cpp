#include "app/LetterCharset.h"

#include <utility>
#include <vector>

#include "platform/CodePage.h"

namespace quillet {

namespace {

// The lines converted where they are, when every one of them fits; otherwise
// false and the lines unchanged. ASCII lines, most lines of most letters, are
// neither copied nor converted.
bool LinesInAnsiCodePage(StringList& lines) {
  std::vector<std::pair<size_t, std::string>> converted;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsAscii(lines[i])) continue;
    auto ansi = InAnsiCodePage(lines[i]);
    if (!ansi) return false;
    converted.emplace_back(i, std::move(*ansi));
  }
  for (auto& [index, ansi] : converted) lines[index] = std::move(ansi);
  return true;
}

}  // namespace

std::string InAnsiCodePageIfItFits(const std::string& utf8) {
  return InAnsiCodePage(utf8).value_or(utf8);
}

LetterTexts Utf8LetterTexts(const std::string& sender, const std::string& recipient,
                            const std::string& subject, StringList lines) {
  return {sender, recipient, subject, std::move(lines), true};
}

LetterTexts ChooseLetterCharset(const std::string& sender, const std::string& recipient,
                                const std::string& subject, StringList lines) {
  const auto ansiSender = InAnsiCodePage(sender);
  const auto ansiRecipient = InAnsiCodePage(recipient);
  const auto ansiSubject = InAnsiCodePage(subject);
  if (!ansiSender || !ansiRecipient || !ansiSubject || !LinesInAnsiCodePage(lines)) {
    return Utf8LetterTexts(sender, recipient, subject, std::move(lines));
  }
  return {*ansiSender, *ansiRecipient, *ansiSubject, std::move(lines), false};
}

StringList AnsiLinesToUtf8(StringList lines) {
  for (std::string& line : lines) {
    if (!IsAscii(line)) line = AnsiToUtf8(line);
  }
  return lines;
}

}  // namespace quillet
