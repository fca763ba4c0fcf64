#pragma once
// A strip of rows the window shows only while they are wanted, between the
// subject row and the editor. Shown rows stack from the strip's top in the
// order they were added; the strip is as tall as they are, so an empty strip
// takes no room and the window looks as it always did. Whoever owns the
// strip makes room for it when HeightChanged is emitted.

#include <QWidget>
#include <vector>

namespace quillet {

class TOptionalRows : public QWidget {
  Q_OBJECT

 public:
  explicit TOptionalRows(QWidget* parent);

  // Takes the row as a child, hidden; its height is the room it needs.
  void AddRow(QWidget* row);
  void SetRowShown(QWidget* row, bool shown);
  bool IsRowShown(const QWidget* row) const;

 signals:
  void HeightChanged(int height);

 private:
  void Stack();

  std::vector<QWidget*> rows_;
};

}  // namespace quillet
