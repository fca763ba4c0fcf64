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

// The window's text whole, for what keeps all of Unicode: the desktop's URLs,
// the remembered texts and lists, letter files.
std::string ToUtf8(const QString& text);
QString FromUtf8(std::string_view utf8);
StringList ToUtf8List(const QStringList& items);
QStringList FromUtf8List(const StringList& items);

// Text of a selection or of a letter file: paragraph breaks become LF.
QString WithLineFeeds(QString text);

}  // namespace quillet
