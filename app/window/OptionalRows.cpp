/*
 * Keeps a list of child rows, each hidden when added; showing or hiding one restacks the shown
 * rows from the top in list order, sizes the strip to their total height and emits that height.
 */
#include "app/window/OptionalRows.h"

#include <algorithm>

namespace quillet {

TOptionalRows::TOptionalRows(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OptionalRows"));
  resize(parent->width(), 0);
  hide();
}

void TOptionalRows::AddRow(QWidget* row) {
  row->setParent(this);
  row->hide();
  rows_.push_back(row);
}

bool TOptionalRows::IsRowShown(const QWidget* row) const { return !row->isHidden(); }

void TOptionalRows::SetRowShown(QWidget* row, bool shown) {
  if (IsRowShown(row) == shown) return;
  row->setVisible(shown);
  Stack();
}

void TOptionalRows::Stack() {
  int top = 0;
  for (QWidget* row : rows_) {
    if (row->isHidden()) continue;
    row->move(0, top);
    top += row->height();
  }
  resize(width(), top);
  // A strip with no shown rows is hidden; for example, shown rows of 36 and 24 pixels give a shown
  // strip 60 tall, and none give height 0 and a hidden strip.
  setVisible(top > 0);
  emit HeightChanged(top);
}

}  // namespace quillet
