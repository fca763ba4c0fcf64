#pragma once
// The offer line under the window's controls: what the search found for the
// sender's address, with «Заполнить» and «Не надо», or why nothing was found.
// An optional row: hidden it takes no room; shown, the window grows by its
// height below everything else, and no other control moves.

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;

namespace quillet {

class TServerOffer : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kHeight = 36;

  explicit TServerOffer(QWidget* parent);

  // The line's text; withFill shows «Заполнить».
  void Offer(const QString& text, bool withFill);
  QString Text() const;

 signals:
  void Accepted();
  void Declined();

 private:
  QLabel* text_ = nullptr;
  QPushButton* fill_ = nullptr;
  QPushButton* decline_ = nullptr;
};

}  // namespace quillet
