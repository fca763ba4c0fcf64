#pragma once
// The one crossing between the window's Unicode text and the program logic's
// 8-bit strings: text in the ANSI code page in force (platform/CodePage.h),
// or UTF-8 where the logic keeps all of Unicode. Every text the window hands
// to the program logic, or takes from it, goes through here.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

#include "platform/TextUtils.h"

namespace quillet {

// A character the code page lacks becomes "?".
std::string ToAnsi(const QString& text);
QString FromAnsi(std::string_view bytes);

// A text of the mail library or of a server: an error, a status, a line of
// the conversation. Most are ANSI, but some are UTF-8 (a domain with no ASCII
// form, a letter or a server reply in UTF-8), and the bytes carry no label.
// Well-formed UTF-8 holding a non-ASCII byte is read as UTF-8, anything else
// as ANSI. ANSI text in practice never passes for UTF-8: in windows-1251, for
// instance, every letter but "ё" and "Ё" is a byte from 0xC0 up, and two such
// bytes in a row are never well-formed UTF-8 (RFC 3629 section 4); only a text
// whose every Cyrillic word is one letter, or a capital before "ё", would pass.
QString FromMessageText(std::string_view bytes);

// The window's text whole, for what keeps all of Unicode: the desktop's URLs,
// the remembered texts and lists, letter files.
std::string ToUtf8(const QString& text);
QString FromUtf8(std::string_view utf8);
StringList ToUtf8List(const QStringList& items);
QStringList FromUtf8List(const StringList& items);

// Text of a selection or of a letter file: paragraph breaks become LF.
QString WithLineFeeds(QString text);

}  // namespace quillet
