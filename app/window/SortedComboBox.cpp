#include "app/window/SortedComboBox.h"

#include <QCollator>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace quillet {

TSortedComboBox::TSortedComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Enter in the edit field must not add items: only the add buttons do.
  setInsertPolicy(QComboBox::NoInsert);
  connect(this, &QComboBox::activated, this, &TSortedComboBox::TakePickedEntry);
}

void TSortedComboBox::SetText(const QString& text) { setEditText(text); }

// The locale's order, as QLocale() has it now.
bool TSortedComboBox::SortsBefore(const QString& a, const QString& b) {
  return QCollator().compare(a.toCaseFolded(), b.toCaseFolded()) < 0;
}

void TSortedComboBox::BringItems() {
  if (!bring_) return;
  const std::function<void()> bring = std::exchange(bring_, nullptr);
  bring();
}

void TSortedComboBox::showPopup() {
  BringItems();
  QComboBox::showPopup();
}

// The edit field completes from the items.
void TSortedComboBox::keyPressEvent(QKeyEvent* event) {
  BringItems();
  QComboBox::keyPressEvent(event);
}

void TSortedComboBox::AddItem(const QString& item) {
  BringItems();
  const QString text = Text();
  int low = 0;
  int high = count();
  while (low < high) {
    const int middle = (low + high) / 2;
    if (SortsBefore(item, itemText(middle))) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  insertItem(low, item);
  setCurrentIndex(-1);
  setEditText(text);
}

void TSortedComboBox::SetItems(const QStringList& items) {
  // Sorted first and inserted in one step: inserting a long list item by
  // item moves the model's rows again at every insert.
  BringItems();
  SetSortedItems(Sorted(items));
}

QStringList TSortedComboBox::Sorted(const QStringList& items) {
  // Each item's sort key is made once; comparing two keys is comparing bytes,
  // where comparing two texts in the locale's order would redo that work at
  // every one of the n log n comparisons.
  const QCollator collator;
  std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
  keys.reserve(static_cast<std::size_t>(items.size()));
  for (qsizetype i = 0; i < items.size(); ++i) keys.emplace_back(collator.sortKey(items[i].toCaseFolded()), i);
  // Stable, so equal items keep the file's order, as AddItem keeps them.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return a.first.compare(b.first) < 0;
  });
  QStringList sorted;
  sorted.reserve(items.size());
  for (const auto& key : keys) sorted.push_back(items[key.second]);
  return sorted;
}

void TSortedComboBox::SetSortedItems(const QStringList& sorted) {
  const QString text = Text();
  clear();
  insertItems(0, sorted);
  setCurrentIndex(-1);
  setEditText(text);
}

QStringList TSortedComboBox::Items() {
  BringItems();
  QStringList items;
  for (int i = 0; i < count(); ++i) items.push_back(itemText(i));
  return items;
}

void TSortedComboBox::ClearAll() {
  BringItems();
  clear();
  setEditText(QString());
}

void TSortedComboBox::TakePickedEntry(int index) {
  BringItems();
  // The entry's text goes into the edit field, selected, before the box's own
  // handler runs - as the desktop's drop-down boxes do.
  setEditText(itemText(index));
  lineEdit()->selectAll();
  emit Picked();
}

}  // namespace quillet
