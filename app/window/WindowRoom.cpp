/*
 * Keeps the panel's children, as found at construction, at their default places and opens room for
 * optional rows between them. SetRowHeight and FitRow change a row's height through Resize, which
 * grows the window and its minimum by the same amount, and then Place lays everything out again.
 * Place and Resize share size_, and placing_ turns a Place called during layout into a request for
 * another round.
 */
#include "app/window/WindowRoom.h"

#include <QWidget>
#include <algorithm>

namespace quillet {
namespace {

// However small the screen forces the window, the editor keeps a few lines.
constexpr int kLeastStretchHeight = 40;
// A fitted row that resizes its content may ask again; a few rounds settle it.
constexpr int kMostPlacings = 4;

}  // namespace

TWindowRoom::TWindowRoom(QWidget& window, QWidget& panel, QWidget& stretch)
    : QObject(&window),
      window_(window),
      panel_(panel),
      stretch_(stretch),
      defaultSize_(window.size()),
      stretchHome_(stretch.geometry()),
      size_(window.size()) {
  for (QWidget* child : panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    controls_.push_back({child, child->geometry()});
  }
  window.setMinimumSize(defaultSize_);
}

void TWindowRoom::AddRow(QWidget& row, int top, int left, int width) {
  // Taken out of the controls so that it is placed only once, as a row.
  std::erase_if(controls_, [&row](const Control& control) { return control.widget == &row; });
  rows_.push_back({&row, top, left, width});
  row.hide();
}

TWindowRoom::Row* TWindowRoom::Find(const QWidget& row) {
  const auto found = std::find_if(rows_.begin(), rows_.end(), [&row](const Row& r) { return r.widget == &row; });
  return found == rows_.end() ? nullptr : &*found;
}

const TWindowRoom::Row* TWindowRoom::Find(const QWidget& row) const {
  return const_cast<TWindowRoom*>(this)->Find(row);
}

int TWindowRoom::RowHeight(const QWidget& row) const {
  const Row* found = Find(row);
  return found == nullptr ? 0 : found->height;
}

int TWindowRoom::RowWidth(const QWidget& row) const {
  const Row* found = Find(row);
  return found == nullptr ? 0 : found->width + ExtraWidth();
}

int TWindowRoom::RowsHeight() const {
  int total = 0;
  for (const Row& row : rows_) total += row.height;
  return total;
}

// Clamped at zero, so rows and the stretch never narrow below their default widths.
int TWindowRoom::ExtraWidth() const { return std::max(0, size_.width() - defaultSize_.width()); }

int TWindowRoom::FittedHeight(const Row& row) const {
  return row.widget->heightForWidth(row.width + ExtraWidth());
}

void TWindowRoom::SetRowHeight(QWidget& widget, int height) {
  Row* row = Find(widget);
  if (row == nullptr) return;
  // With an explicit height, later layouts stop refitting this row to its width.
  row->fitted = false;
  if (Resize(*row, height)) Place(size_);
}

void TWindowRoom::FitRow(QWidget& widget, bool shown) {
  Row* row = Find(widget);
  if (row == nullptr) return;
  row->fitted = shown;
  if (Resize(*row, shown ? FittedHeight(*row) : 0)) Place(size_);
}

bool TWindowRoom::Resize(Row& row, int height) {
  height = std::max(0, height);
  const int change = height - row.height;
  if (change == 0) return false;
  row.height = height;
  // A row going from 0 to 30 on a 600-high window makes size_ 630; the minimum becomes the default
  // height plus every row's height.
  size_.setHeight(size_.height() + change);
  window_.setMinimumSize(defaultSize_.width(), defaultSize_.height() + RowsHeight());
  // The window system may report the new size later; the layout does not wait.
  window_.resize(size_);
  return true;
}

int TWindowRoom::RowsAbove(int top, const Row* row) const {
  int above = 0;
  bool after = false;
  for (const Row& r : rows_) {
    if (&r == row) {
      after = true;
      continue;
    }
    // Rows at the same top stack in the order added.
    if (r.top < top || (r.top == top && !after)) above += r.height;
  }
  return above;
}

void TWindowRoom::Place(QSize windowSize) {
  size_ = windowSize;
  placeAgain_ = true;
  if (placing_) return;  // the running layout goes round once more
  placing_ = true;
  // Resizing a fitted row may lead back into Place; the rounds stop at kMostPlacings even if it
  // keeps asking.
  for (int round = 0; placeAgain_ && round < kMostPlacings; ++round) {
    placeAgain_ = false;
    PlaceOnce();
  }
  placing_ = false;
}

void TWindowRoom::PlaceOnce() {
  for (Row& row : rows_) {
    if (row.fitted) Resize(row, FittedHeight(row));
  }
  const int extraWidth = ExtraWidth();
  // Negative when the window is smaller; the stretch then shrinks, but never below
  // kLeastStretchHeight.
  const int extraHeight = size_.height() - defaultSize_.height() - RowsHeight();
  const int stretchHeight = std::max(kLeastStretchHeight, stretchHome_.height() + extraHeight);
  const int stretchEnd = stretchHome_.y() + stretchHome_.height();
  const int belowStretch = stretchHeight - stretchHome_.height();
  // With a 200-high stretch grown to 260, everything whose default top is at or below its bottom
  // moves down 60.
  const auto down = [stretchEnd, belowStretch](int top) { return top >= stretchEnd ? belowStretch : 0; };

  panel_.setGeometry(0, 0, size_.width(), size_.height());
  for (const Control& control : controls_) {
    QRect place = control.home.translated(0, RowsAbove(control.home.top()) + down(control.home.top()));
    if (control.widget == &stretch_) place.setSize({place.width() + extraWidth, stretchHeight});
    control.widget->setGeometry(place);
  }
  for (const Row& row : rows_) {
    if (row.height > 0) {
      row.widget->setGeometry(row.left, row.top + RowsAbove(row.top, &row) + down(row.top),
                              row.width + extraWidth, row.height);
    }
    row.widget->setVisible(row.height > 0);
  }
}

}  // namespace quillet
