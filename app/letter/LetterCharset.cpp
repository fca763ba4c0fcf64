#include "app/letter/LetterCharset.h"

#include <optional>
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

// The text with every line converted, or nothing when a line does not fit.
// Lines are converted one by one, as a list's are, so both give the same bytes.
std::optional<LineText> TextInAnsiCodePage(const LineText& text) {
  LineText converted;
  converted.ReserveBytes(text.Bytes());
  bool fits = true;
  text.ForEachLine([&](std::string_view line) {
    if (!fits) return;
    if (IsAscii(line)) {
      converted.Append(line);
      return;
    }
    const auto ansi = InAnsiCodePage(line);
    fits = ansi.has_value();
    if (fits) converted.Append(*ansi);
  });
  if (!fits) return std::nullopt;
  return converted;
}

}  // namespace

std::string InAnsiCodePageIfItFits(const std::string& utf8) {
  return InAnsiCodePage(utf8).value_or(utf8);
}

LetterTexts Utf8LetterTexts(const LetterHeaderTexts& header, StringList lines, LineText text) {
  return {header, std::move(lines), std::move(text), true};
}

LetterTexts ChooseLetterCharset(const LetterHeaderTexts& header, StringList lines, LineText text) {
  LetterHeaderTexts ansiHeader;
  const std::pair<const std::string*, std::string*> fields[] = {
      {&header.sender, &ansiHeader.sender}, {&header.recipient, &ansiHeader.recipient},
      {&header.cc, &ansiHeader.cc},         {&header.bcc, &ansiHeader.bcc},
      {&header.replyTo, &ansiHeader.replyTo}, {&header.subject, &ansiHeader.subject}};
  bool headerFits = true;
  for (const auto& [utf8, ansi] : fields) {
    auto converted = InAnsiCodePage(*utf8);
    headerFits = headerFits && converted.has_value();
    if (converted) *ansi = std::move(*converted);
  }
  // An ASCII text, most long letters, is neither copied nor converted; a
  // body file's fit was found as it was read, and it is converted as it is sent.
  const bool asciiText = text.IsAscii();
  std::optional<LineText> ansiText;
  if (!asciiText && headerFits) ansiText = text.NotesAnsiForm() ? text.AnsiForm() : TextInAnsiCodePage(text);
  const bool textFits = asciiText || ansiText.has_value();
  if (!headerFits || !textFits || !LinesInAnsiCodePage(lines)) {
    return Utf8LetterTexts(header, std::move(lines), std::move(text));
  }
  if (ansiText) text = std::move(*ansiText);
  return {std::move(ansiHeader), std::move(lines), std::move(text), false};
}

StringList AnsiLinesToUtf8(StringList lines) {
  for (std::string& line : lines) {
    if (!IsAscii(line)) line = AnsiToUtf8(line);
  }
  return lines;
}

LineText AnsiLinesToUtf8(LineText text) {
  if (text.IsAscii()) return text;
  LineText converted;
  text.ForEachLine([&converted](std::string_view line) {
    if (IsAscii(line)) {
      converted.Append(line);
    } else {
      converted.Append(AnsiToUtf8(line));
    }
  });
  return converted;
}

}  // namespace quillet
