#pragma once
// The letter editor's lines as the user sees them, in UTF-8: every displayed line
// counts as one, so a paragraph the editor wraps onto three lines gives three
// lines; an empty last line is not counted. A line longer than
// kMaxEditorLineBytes bytes in the ANSI code page (a single long word, or the
// blanks after one) loses only blanks beyond that length, never part of a word.

#include <QTextEdit>
#include <cstddef>
#include <vector>

#include "platform/TextUtils.h"

namespace quillet {

inline constexpr std::size_t kMaxEditorLineBytes = 4096;

StringList DisplayedLines(QTextEdit& editor);

// One flag per line of DisplayedLines: true where the editor's wrap ended the
// line, false where the user did (Enter, Shift+Enter) or the text ends.
std::vector<bool> SoftBreaks(QTextEdit& editor);

}  // namespace quillet
