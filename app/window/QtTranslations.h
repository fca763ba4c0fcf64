#pragma once
// Qt draws its own texts - the standard dialogs, their buttons, the editors'
// context menus - in the language of the translations it has loaded. The
// window speaks Russian, so Qt's Russian translations are loaded whatever the
// desktop's language.

class QCoreApplication;

namespace quillet {

// Installs Qt's Russian translations (Debian: qt6-translations-l10n) into the
// application; false when they are not installed, and Qt then stays English.
bool InstallQtRussian(QCoreApplication& application);

}  // namespace quillet
