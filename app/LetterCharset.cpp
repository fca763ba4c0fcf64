#include "app/LetterCharset.h"

#include "platform/CodePage.h"

namespace quillet {

std::optional<std::string> InAnsiCodePage(const std::string& utf8) {
  // Every ANSI code page holds ASCII as it is; most lines of most letters are.
  if (IsAscii(utf8)) return utf8;
  std::string ansi = Utf8ToAnsi(utf8);
  if (AnsiToUtf8(ansi) != utf8) return std::nullopt;
  return ansi;
}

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
  if (!ansiSender || !ansiRecipient || !ansiSubject) {
    return Utf8LetterTexts(sender, recipient, subject, std::move(lines));
  }
  StringList ansiLines;
  ansiLines.reserve(lines.size());
  for (const auto& line : lines) {
    auto converted = InAnsiCodePage(line);
    if (!converted) return Utf8LetterTexts(sender, recipient, subject, std::move(lines));
    ansiLines.push_back(std::move(*converted));
  }
  return {*ansiSender, *ansiRecipient, *ansiSubject, std::move(ansiLines), false};
}

}  // namespace quillet
