#pragma once
// The room of a window laid out by hand: the controls of its default form keep
// their places at the default size, and what is shown on demand gets room of
// its own instead of squeezing into theirs.
//
// An optional row sits at a height of the default form ("top"): while it
// shows, every control whose default top is at or below that height moves
// down by the row's height, and the window grows by the same; hidden, it gives
// the height back. The window's minimum is the default size plus the rows
// shown; what the user adds by resizing goes to one stretching control (the
// letter's editor), the controls below it moving down with its bottom. Rows
// span the width they were given plus what the user adds to the window's
// width.
//
// Use: make the row's widget a child of the panel and AddRow it once (it
// starts hidden). Then either SetRowHeight(row, h) to show it with a height
// of its own (0 hides it), or FitRow(row, shown) for a row whose height
// follows its width (a wrapped label, a list; QWidget::heightForWidth): it is
// fitted again whenever the window's width changes, and by FitRow whenever
// its content does. The owner calls Place from its resizeEvent. Rows at the
// same top stack in the order they were added. A row's top must not fall
// inside the stretching control.

#include <QObject>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace quillet {

class TWindowRoom : public QObject {
  Q_OBJECT

 public:
  // window: the top-level widget, at its default size; panel: its child that
  // holds the controls and fills it; stretch: the control (a child of panel)
  // that takes the height and width the user adds. Every child of panel
  // there now is a control of the default form, at its default place.
  TWindowRoom(QWidget& window, QWidget& panel, QWidget& stretch);

  // A row of the given left and width (at the default size) at that top;
  // hidden at first.
  void AddRow(QWidget& row, int top, int left, int width);
  // Shows the row with that height (0 or less hides it), growing or
  // shrinking the window by the difference.
  void SetRowHeight(QWidget& row, int height);
  // Shows the row as tall as its width asks, or hides it.
  void FitRow(QWidget& row, bool shown);
  int RowHeight(const QWidget& row) const;
  // The width the row has now.
  int RowWidth(const QWidget& row) const;

  // Lays every control and row out for the window's new size.
  void Place(QSize windowSize);

 private:
  struct Control {
    QWidget* widget;
    QRect home;  // at the default size
  };
  struct Row {
    QWidget* widget;
    int top;
    int left;
    int width;
    int height = 0;
    bool fitted = false;
  };

  Row* Find(const QWidget& row);
  const Row* Find(const QWidget& row) const;
  int RowsHeight() const;
  int ExtraWidth() const;
  int FittedHeight(const Row& row) const;
  // Gives the row that height, the window growing or shrinking with it;
  // false when it had that height already.
  bool Resize(Row& row, int height);
  // The height of the rows shown that stand above a control whose default
  // top is top; for a row, those added before it count at its own top.
  int RowsAbove(int top, const Row* row = nullptr) const;
  void PlaceOnce();

  QWidget& window_;
  QWidget& panel_;
  QWidget& stretch_;
  QSize defaultSize_;
  QRect stretchHome_;
  std::vector<Control> controls_;
  std::vector<Row> rows_;
  QSize size_;  // the size the layout is for
  bool placing_ = false;
  bool placeAgain_ = false;
};

}  // namespace quillet
