#pragma once
// The one charset of a letter: the ANSI code page when every text of the
// letter fits it (the letter then goes as it always has), UTF-8 otherwise.

#include <optional>
#include <string>

#include "platform/LineText.h"
#include "platform/TextUtils.h"

namespace quillet {

// The texts of a letter's header: the sender, the address lists and the subject.
struct LetterHeaderTexts {
  std::string sender;
  std::string recipient;
  std::string cc;
  std::string bcc;
  std::string replyTo;
  std::string subject;
};

// The texts a letter is made of, all in the charset chosen.
struct LetterTexts {
  LetterHeaderTexts header;
  StringList lines;
  LineText text;  // more lines, held as one text
  bool utf8 = true;  // false: the ANSI code page
};

// UTF-8 text in the ANSI code page when it fits, else as it is.
std::string InAnsiCodePageIfItFits(const std::string& utf8);

// The texts (UTF-8) in the ANSI code page when all of them fit it, else as they are.
LetterTexts ChooseLetterCharset(const LetterHeaderTexts& header, StringList lines,
                                LineText text = {});
LetterTexts Utf8LetterTexts(const LetterHeaderTexts& header, StringList lines, LineText text = {});
// Lines that ChooseLetterCharset put in the ANSI code page, in UTF-8 again.
StringList AnsiLinesToUtf8(StringList lines);
LineText AnsiLinesToUtf8(LineText text);

}  // namespace quillet
