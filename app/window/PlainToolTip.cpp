#include "app/window/PlainToolTip.h"

#include <QTextDocument>

namespace quillet {

QString PlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  // Rich text that says what the plain text says, line breaks and blanks kept.
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace quillet
