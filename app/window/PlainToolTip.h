#pragma once
// A tooltip that shows its text as it is. Qt takes a tooltip that looks like
// markup for rich text, so a path, a server's words or a file's name holding
// "<b>" or "<a href=...>" would be drawn as markup; such a text is escaped
// here, and any other is left as it is.

#include <QString>

namespace quillet {

QString PlainToolTip(const QString& text);

}  // namespace quillet
