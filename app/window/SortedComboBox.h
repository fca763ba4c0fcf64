#pragma once
// A drop-down box with an edit field whose list stays sorted the way the
// user reads it (case-insensitive, in the locale's order) and keeps
// duplicates. The edit text is independent of the items: adding, replacing
// or clearing items never changes it.
//
// Its items may be on their way (read on another thread): the box then asks
// for them wherever they are looked at or changed (its own calls, its list
// shown, a key typed in it) before anything else.

#include <QComboBox>
#include <QStringList>
#include <functional>

namespace quillet {

class TSortedComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TSortedComboBox(QWidget* parent = nullptr);

  QString Text() const { return currentText(); }
  void SetText(const QString& text);

  // Inserts at its sorted place, after any equal items; never skips a duplicate.
  void AddItem(const QString& item);
  // Replaces every item with the given ones, sorted.
  void SetItems(const QStringList& items);
  // Replaces every item with the given ones, in the order given (Sorted's);
  // items on their way are not asked for.
  void SetSortedItems(const QStringList& sorted);
  // The items as SetItems orders them; safe on any thread.
  static QStringList Sorted(const QStringList& items);
  // Items are on their way: bring, once, makes them the box's items
  // (by SetSortedItems) before anything looks at them. Empty: none are.
  void SetItemsToCome(std::function<void()> bring) { bring_ = std::move(bring); }
  QStringList Items();
  // Empties the edit text and the list.
  void ClearAll();

  // True when a sorts before b in the list's order.
  static bool SortsBefore(const QString& a, const QString& b);

  void showPopup() override;

 signals:
  // The user picked an entry: its text is in the edit field, selected.
  void Picked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void TakePickedEntry(int index);
  void BringItems();

  std::function<void()> bring_;
};

}  // namespace quillet
