/*
 * Converts between QString's UTF-16 and the logic's 8-bit strings: through the ANSI code page via
 * the platform's UTF-16 conversions, or as UTF-8 via Qt; the list forms convert item by item.
 */
#include "app/window/AnsiBridge.h"

#include "platform/CodePage.h"

namespace quillet {

std::string ToAnsi(const QString& text) {
  return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<std::size_t>(text.size())));
}

QString FromAnsi(std::string_view bytes) {
  const std::u16string wide = AnsiToUtf16(bytes);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

QString FromMessageText(std::string_view bytes) {
  // For example, the bytes D0 B0 are well-formed UTF-8 holding a non-ASCII byte and go to
  // FromUtf8, while a lone E0 is not well-formed and goes to FromAnsi.
  return !IsAscii(bytes) && IsValidUtf8(bytes) ? FromUtf8(bytes) : FromAnsi(bytes);
}

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

QString FromUtf8(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

StringList ToUtf8List(const QStringList& items) {
  StringList result;
  result.reserve(static_cast<std::size_t>(items.size()));
  for (const QString& item : items) result.push_back(ToUtf8(item));
  return result;
}

QStringList FromUtf8List(const StringList& items) {
  QStringList result;
  result.reserve(static_cast<qsizetype>(items.size()));
  for (const std::string& item : items) result.push_back(FromUtf8(item));
  return result;
}

QString WithLineFeeds(QString text) {
  // CR LF is replaced before a lone CR, so each pair gives one LF, not two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar(u'\r'), QChar(u'\n'));
  text.replace(QChar::ParagraphSeparator, QChar(u'\n'));
  text.replace(QChar::LineSeparator, QChar(u'\n'));
  return text;
}

}  // namespace quillet
