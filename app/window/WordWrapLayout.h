#pragma once
// The letter editor's layout: plain paragraphs whose lines break only after a
// blank, so a word or a URL is never cut. A word wider than the editor stays
// whole on its line and the editor scrolls sideways. Every break the layout
// makes ends in blanks, which lets a reader join the lines again (RFC 3676).

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

namespace quillet {

class TWordWrapLayout : public QAbstractTextDocumentLayout {
  Q_OBJECT

 public:
  explicit TWordWrapLayout(QTextDocument* document);

  void draw(QPainter* painter, const PaintContext& context) override;
  int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
  int pageCount() const override { return 1; }
  QSizeF documentSize() const override { return size_; }
  QRectF frameBoundingRect(QTextFrame* frame) const override;
  QRectF blockBoundingRect(const QTextBlock& block) const override;

 protected:
  void documentChanged(int from, int charsRemoved, int charsAdded) override;

 private:
  void LayoutBlock(const QTextBlock& block) const;
  void PlaceBlocks();
  qreal AvailableWidth() const;

  QSizeF size_;
};

}  // namespace quillet
