#include "app/window/SizeText.h"

#include <array>

namespace quillet {

QString SizeText(std::uint64_t bytes) {
  static const std::array<QString, 4> units = {QStringLiteral("Б"), QStringLiteral("КБ"),
                                               QStringLiteral("МБ"), QStringLiteral("ГБ")};
  if (bytes < 1024) return QString::number(bytes) + u' ' + units[0];
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // 1023.96 KB would round to "1024,0 КБ": the next unit reads better.
  while (unit + 1 < units.size() && value >= 1023.95) {
    value /= 1024;
    ++unit;
  }
  // The Russian decimal sign is a comma, whatever the locale of the session.
  return QString::number(value, 'f', 1).replace(u'.', u',') + u' ' + units[unit];
}

}  // namespace quillet
