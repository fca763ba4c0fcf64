#include "app/window/EditorLines.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "app/window/AnsiBridge.h"

namespace quillet {
namespace {

struct EditorLine {
  QString text;
  bool soft = false;
};

// The line in UTF-8; past kMaxEditorLineBytes (counted in the ANSI code page)
// only trailing blanks are dropped, never part of a word.
std::string LimitedLine(QString text) {
  const std::size_t ansiSize = ToAnsi(text).size();
  if (ansiSize > kMaxEditorLineBytes) {
    qsizetype blanks = 0;
    while (blanks < text.size() && text[text.size() - 1 - blanks] == u' ') ++blanks;
    text.chop(std::min<qsizetype>(blanks, static_cast<qsizetype>(ansiSize - kMaxEditorLineBytes)));
  }
  return ToUtf8(text);
}

// The lines of one paragraph as laid out; the layout is made first when the
// editor has not drawn that far yet. A line separator (Shift+Enter) ends its
// line as the user's break and is no character of it.
void AppendBlockLines(QTextDocument& document, const QTextBlock& block,
                      std::vector<EditorLine>& lines) {
  document.documentLayout()->blockBoundingRect(block);
  const QTextLayout* layout = block.layout();
  const QString text = block.text();
  if (layout == nullptr || layout->lineCount() == 0) {
    lines.push_back({text, false});
    return;
  }
  for (int i = 0; i < layout->lineCount(); ++i) {
    const QTextLine line = layout->lineAt(i);
    QString piece = text.mid(line.textStart(), line.textLength());
    const bool separated = piece.endsWith(QChar::LineSeparator);
    if (separated) piece.chop(1);
    lines.push_back({piece, !separated && i + 1 < layout->lineCount()});
  }
}

std::vector<EditorLine> EditorLinesOf(QTextEdit& editor) {
  QTextDocument& document = *editor.document();
  std::vector<EditorLine> lines;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    AppendBlockLines(document, block, lines);
  }
  if (!lines.empty() && lines.back().text.isEmpty()) lines.pop_back();
  return lines;
}

}  // namespace

StringList DisplayedLines(QTextEdit& editor) {
  StringList lines;
  for (const EditorLine& line : EditorLinesOf(editor)) lines.push_back(LimitedLine(line.text));
  return lines;
}

std::vector<bool> SoftBreaks(QTextEdit& editor) {
  std::vector<bool> flags;
  for (const EditorLine& line : EditorLinesOf(editor)) flags.push_back(line.soft);
  return flags;
}

}  // namespace quillet
