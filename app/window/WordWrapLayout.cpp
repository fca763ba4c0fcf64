#include "app/window/WordWrapLayout.h"

#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <vector>

namespace quillet {
namespace {

// Wider than any letter's line; the layout works in 1/64 pixel units below 2^25.
constexpr qreal kUnbounded = 1e7;
// Room over a measured width, far less than any visible character, so that a
// line measured to end after a word holds that word and nothing more.
constexpr qreal kWidthSlack = 0.25;

bool IsBlank(QChar c) { return c == QLatin1Char(' '); }

// Where the paragraph's own line ends must end a line too: its end, or a line
// separator (Shift+Enter).
int HardEnd(const QString& text, int from) {
  const qsizetype separator = text.indexOf(QChar::LineSeparator, from);
  return separator < 0 ? static_cast<int>(text.size()) : static_cast<int>(separator) + 1;
}

// A place a line may end: after a run of blanks that follows a word.
struct BreakPlace {
  int end;      // after the blanks
  int wordEnd;  // before them
};

std::vector<BreakPlace> BreakPlaces(const QString& text, int start, int hardEnd) {
  std::vector<BreakPlace> places;
  int i = start;
  while (i < hardEnd) {
    if (!IsBlank(text[i])) {
      ++i;
      continue;
    }
    const int wordEnd = i;
    while (i < hardEnd && IsBlank(text[i])) ++i;
    if (wordEnd > start && i < hardEnd) places.push_back({i, wordEnd});
  }
  places.push_back({hardEnd, hardEnd});
  return places;
}

int LineEnd(const QTextLine& line) { return line.textStart() + line.textLength(); }

// Lays the line out so that it ends at the place; false when the shaper
// cannot end it there.
bool EndLineAt(QTextLine& line, const BreakPlace& place, qreal wordEndX) {
  line.setLineWidth(std::max<qreal>(0, wordEndX) + kWidthSlack);
  return LineEnd(line) == place.end;
}

// Lays out the line starting at start: as many words as fit the width, or
// one word when even that one does not fit.
void LayOutLine(QTextLine& line, const QString& text, int start, qreal width) {
  line.setLineWidth(width);
  const int fitEnd = LineEnd(line);
  const int hardEnd = HardEnd(text, start);
  if (fitEnd >= hardEnd || IsBlank(text[fitEnd - 1])) return;

  // The shaper broke inside a word (after "/" or "-", between ideographs):
  // measure from one unbroken line and end at the last blank that fits, else
  // at the first blank at all.
  const std::vector<BreakPlace> places = BreakPlaces(text, start, hardEnd);
  line.setLineWidth(kUnbounded);
  const qreal startX = line.cursorToX(start);
  std::vector<qreal> wordEndX;
  wordEndX.reserve(places.size());
  for (const BreakPlace& place : places) wordEndX.push_back(line.cursorToX(place.wordEnd) - startX);
  const auto firstBeyond = std::find_if(places.begin(), places.end(),
                                        [fitEnd](const BreakPlace& p) { return p.end > fitEnd; });
  const auto index = [&places](auto it) { return static_cast<std::size_t>(it - places.begin()); };
  for (auto it = std::make_reverse_iterator(firstBeyond); it != places.rend(); ++it) {
    if (EndLineAt(line, *it, wordEndX[index(it.base() - 1)])) return;
  }
  for (auto it = firstBeyond; it != places.end(); ++it) {
    if (EndLineAt(line, *it, wordEndX[index(it)])) return;
  }
  line.setLineWidth(width);  // the shaper's own break, where it allows no other
}

}  // namespace

TWordWrapLayout::TWordWrapLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document) {
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    LayoutBlock(block);
  }
  PlaceBlocks();
}

qreal TWordWrapLayout::AvailableWidth() const {
  const qreal textWidth = document()->textWidth();
  if (textWidth <= 0) return kUnbounded;
  return std::max<qreal>(1, textWidth - 2 * document()->documentMargin());
}

void TWordWrapLayout::LayoutBlock(const QTextBlock& block) const {
  QTextLayout* layout = block.layout();
  QTextOption option = document()->defaultTextOption();
  option.setWrapMode(QTextOption::WordWrap);
  layout->setTextOption(option);
  const QString text = block.text();
  const qreal width = AvailableWidth();
  qreal y = 0;
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLeadingIncluded(true);
    LayOutLine(line, text, line.textStart(), width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout->endLayout();
}

void TWordWrapLayout::PlaceBlocks() {
  const QTextDocument* doc = document();
  const qreal margin = doc->documentMargin();
  qreal y = margin;
  qreal widest = std::max<qreal>(0, doc->textWidth() - 2 * margin);
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    QTextLayout* layout = block.layout();
    layout->setPosition(QPointF(margin, y));
    const QRectF bounds = layout->boundingRect();
    y += bounds.height();
    widest = std::max(widest, bounds.width());
  }
  const QSizeF size(widest + 2 * margin, y + margin);
  if (size == size_) return;
  size_ = size;
  emit documentSizeChanged(size_);
}

void TWordWrapLayout::documentChanged(int from, int /*charsRemoved*/, int charsAdded) {
  const QTextDocument* doc = document();
  QTextBlock block = doc->findBlock(from);
  const QTextBlock last = doc->findBlock(from + charsAdded);
  for (; block.isValid(); block = block.next()) {
    LayoutBlock(block);
    if (block == last) break;
  }
  PlaceBlocks();
  emit update(QRectF(0, 0, kUnbounded, kUnbounded));
}

QRectF TWordWrapLayout::blockBoundingRect(const QTextBlock& block) const {
  if (!block.isValid()) return {};
  const QTextLayout* layout = block.layout();
  const QRectF bounds = layout->boundingRect();
  return {layout->position(), QSizeF(std::max(bounds.width(), AvailableWidth()), bounds.height())};
}

QRectF TWordWrapLayout::frameBoundingRect(QTextFrame* frame) const {
  if (frame != document()->rootFrame()) return {};
  return {QPointF(0, 0), size_};
}

int TWordWrapLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    const QRectF bounds = blockBoundingRect(block);
    if (point.y() >= bounds.bottom() && block.next().isValid()) continue;
    const QPointF local = point - layout->position();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      if (local.y() >= line.y() + line.height() && i + 1 < layout->lineCount()) continue;
      const bool onText = local.y() >= line.y() && local.y() < line.y() + line.height() &&
                          local.x() >= line.x() && local.x() <= line.x() + line.naturalTextWidth();
      if (accuracy == Qt::ExactHit && !onText) return -1;
      return block.position() + line.xToCursor(local.x());
    }
    return block.position();
  }
  return -1;
}

void TWordWrapLayout::draw(QPainter* painter, const PaintContext& context) {
  const QVariant cursorProperty = property("cursorWidth");
  const int cursorWidth = cursorProperty.isValid() ? cursorProperty.toInt() : 1;
  painter->save();
  painter->setPen(context.palette.color(QPalette::Text));
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QRectF bounds = blockBoundingRect(block);
    if (context.clip.isValid() && bounds.bottom() < context.clip.top()) continue;
    if (context.clip.isValid() && bounds.top() > context.clip.bottom()) break;
    const int blockStart = block.position();
    const int blockLength = block.length();
    QList<QTextLayout::FormatRange> selections;
    for (const Selection& selection : context.selections) {
      const int start = std::max(selection.cursor.selectionStart() - blockStart, 0);
      const int end = std::min(selection.cursor.selectionEnd() - blockStart, blockLength);
      if (end > start) selections.append({start, end - start, selection.format});
    }
    QTextLayout* layout = block.layout();
    layout->draw(painter, QPointF(), selections, context.clip);
    const int cursor = context.cursorPosition - blockStart;
    if (cursor >= 0 && cursor < blockLength) layout->drawCursor(painter, QPointF(), cursor, cursorWidth);
  }
  painter->restore();
}

}  // namespace quillet
