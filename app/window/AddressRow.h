#pragma once
// One row of an address list shown on demand (copies, blind copies, the reply
// address), laid out as the recipient's row: caption, drop-down box with its
// remembered list, and the add and remove buttons. The row is wanted while
// its box holds text or the focus is in the row: it is asked for empty, and
// goes again once it is left empty.

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace quillet {

class TSortedComboBox;

class TAddressRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 24;

  // name: the box's object name, which the draft keeps it by ("CcBox"); the
  // caption, buttons and row are named after it ("CcLabel", "CcAdd",
  // "CcRemove", "CcRow").
  TAddressRow(const QString& name, const QString& caption, const QString& hint, QWidget* parent);

  TSortedComboBox& Box() const { return *box_; }
  QToolButton& AddButton() const { return *add_; }
  QToolButton& RemoveButton() const { return *remove_; }
  // The user asked for the row: it is wanted, and its box takes the focus.
  void Ask();
  bool IsWanted() const;

 signals:
  // Emitted whenever the row may have become wanted or unwanted.
  void WantedChanged(bool wanted);

 private:
  void FocusMoved(QWidget* from, QWidget* to);

  QLabel* label_ = nullptr;
  TSortedComboBox* box_ = nullptr;
  QToolButton* add_ = nullptr;
  QToolButton* remove_ = nullptr;
};

}  // namespace quillet
