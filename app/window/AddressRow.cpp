#include "app/window/AddressRow.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include "app/window/Pictures.h"
#include "app/window/SortedComboBox.h"

namespace quillet {
namespace {

constexpr int kLabelHeight = 13;

QToolButton* MakeListButton(QWidget* row, const QString& name, int left, const QString& hint,
                            const QIcon& glyph) {
  auto* button = new QToolButton(row);
  button->setObjectName(name);
  button->setGeometry(left, 0, 25, 22);
  // Reached with Tab; a click leaves the focus where it was, as the other list buttons do.
  button->setFocusPolicy(Qt::TabFocus);
  button->setToolTip(hint);
  button->setIcon(glyph);
  return button;
}

}  // namespace

TAddressRow::TAddressRow(const QString& name, const QString& caption, const QString& hint,
                         QWidget* parent)
    : QWidget(parent) {
  const QString stem = name.chopped(3);  // "CcBox" -> "Cc"
  setObjectName(stem + QStringLiteral("Row"));
  resize(parent->width(), kHeight);
  label_ = new QLabel(caption, this);
  label_->setObjectName(stem + QStringLiteral("Label"));
  label_->move(8, 0);
  label_->adjustSize();
  label_->resize(label_->width(), kLabelHeight);
  box_ = new TSortedComboBox(this);
  box_->setObjectName(name);
  box_->setGeometry(56, 0, 177, 21);
  box_->setToolTip(hint);
  add_ = MakeListButton(this, stem + QStringLiteral("Add"), 240,
                        QStringLiteral("Добавить адрес в список"), AddGlyph());
  remove_ = MakeListButton(this, stem + QStringLiteral("Remove"), 272,
                           QStringLiteral("Удалить адрес из списка"), RemoveGlyph());
  connect(box_, &QComboBox::editTextChanged, this, [this] { emit WantedChanged(IsWanted()); });
  connect(qApp, &QApplication::focusChanged, this, &TAddressRow::FocusMoved);
}

bool TAddressRow::IsWanted() const {
  const QWidget* focused = QApplication::focusWidget();
  return !box_->Text().isEmpty() || (focused != nullptr && isAncestorOf(focused));
}

void TAddressRow::Ask() {
  emit WantedChanged(true);
  box_->setFocus(Qt::OtherFocusReason);
}

// Leaving the window (another program, the box's own list) is no leaving of
// the row; moving elsewhere in the window is.
void TAddressRow::FocusMoved(QWidget* from, QWidget* to) {
  if (from == nullptr || !isAncestorOf(from)) return;
  if (to == nullptr || to->window() != window()) return;
  emit WantedChanged(IsWanted());
}

}  // namespace quillet
