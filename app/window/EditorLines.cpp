#include "app/window/EditorLines.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "app/window/AnsiBridge.h"
#include "platform/CodePage.h"

namespace quillet {
namespace {

struct EditorLine {
  QString text;
  bool soft = false;
};

std::string LimitedLine(const QString& text) {
  std::string line = ToAnsi(text);
  if (line.size() <= kMaxEditorLineBytes) return line;
  // Cut at a character boundary: never keep half of a double-byte character.
  std::size_t end = 0;
  while (end < kMaxEditorLineBytes) {
    const std::size_t step = IsAnsiLeadByte(static_cast<unsigned char>(line[end])) ? 2 : 1;
    if (end + step > kMaxEditorLineBytes) break;
    end += step;
  }
  if (line.find_first_not_of(' ', end) == std::string::npos) line.resize(end);
  return line;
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
