/*
 * Builds a raised panel with a wrapping plain-text label and two buttons at fixed pixel places,
 * starting hidden; the buttons' clicks are forwarded as the Accepted and Declined signals.
 */
#include "app/window/ServerOffer.h"

#include <QLabel>
#include <QPushButton>

namespace quillet {

TServerOffer::TServerOffer(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("ServerOffer"));
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("ServerOfferText"));
  text_->setTextFormat(Qt::PlainText);  // the server's names are shown as they came
  text_->setWordWrap(true);
  // The label fills the panel's height less 2 pixels above and below: 36 - 4 = 32.
  text_->setGeometry(8, 2, 257, kHeight - 4);
  fill_ = new QPushButton(QStringLiteral("Заполнить"), this);
  fill_->setObjectName(QStringLiteral("ServerOfferFill"));
  fill_->setGeometry(272, 6, 75, 23);
  decline_ = new QPushButton(QStringLiteral("Не надо"), this);
  decline_->setObjectName(QStringLiteral("ServerOfferDecline"));
  decline_->setGeometry(352, 6, 65, 23);
  connect(fill_, &QPushButton::clicked, this, &TServerOffer::Accepted);
  connect(decline_, &QPushButton::clicked, this, &TServerOffer::Declined);
  hide();
}

void TServerOffer::Offer(const QString& text, bool withFill) {
  text_->setText(text);
  text_->setToolTip(text);
  // Hiding «Заполнить» leaves «Не надо» where it was, since each button has a fixed geometry.
  fill_->setVisible(withFill);
}

QString TServerOffer::Text() const { return text_->text(); }

}  // namespace quillet
