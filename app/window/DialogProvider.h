#pragma once
// The window's dialogs and message boxes behind one interface, so the tests
// answer them without modal loops. The window owns one provider for its life.
// Every box shows its text as plain text, markup and all.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillet {

struct FileFilter {
  QString title;
  QString pattern;
};

// A file dialog as the window sets it up: filters in order (the first one is
// selected), and the extension given to a name typed without one ("" for none).
struct FileDialogSetup {
  std::vector<FileFilter> filters;
  QString defaultSuffix;
};

// What the font dialog chooses: the font with its effects and its colour.
struct FontChoice {
  QFont font;
  QColor color;
};

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;

  // The error box: stop icon, OK only.
  virtual void ShowError(QWidget* owner, const QString& caption, const QString& text) = 0;
  // A question box: warning icon, Yes and No (No the default); true for Yes.
  virtual bool AskYesNo(QWidget* owner, const QString& caption, const QString& text) = 0;
  // The About box: no icon, OK only.
  virtual void ShowAbout(QWidget* owner, const QString& caption, const QString& text) = 0;
  // Each returns nothing when the user cancels.
  virtual std::optional<QString> AskOpenFile(QWidget* owner, const FileDialogSetup& setup) = 0;
  virtual std::optional<QString> AskSaveFile(QWidget* owner, const FileDialogSetup& setup) = 0;
  // Several existing files at once, in the order chosen; none on Cancel.
  virtual QStringList AskOpenFiles(QWidget* owner, const FileDialogSetup& setup) = 0;
  virtual std::optional<FontChoice> AskFont(QWidget* owner, const FontChoice& initial) = 0;
  virtual std::optional<QColor> AskColor(QWidget* owner, const QColor& initial) = 0;
};

// The desktop's own dialogs.
std::unique_ptr<DialogProvider> MakeQtDialogs();

// "TXT files (*.txt);;..." - the filters as Qt's file dialogs take them.
QString QtFilterText(const std::vector<FileFilter>& filters);

// The extension a save dialog gives a name typed without one, once the user
// has chosen the filter of that text: the filter's own extension ("*.txt"
// gives "txt"); the setup's default for a filter of any file, or one of the
// default's own type.
QString SuffixForFilter(const FileDialogSetup& setup, const QString& chosen);

// The font as the font dialog should start from it: sized in points and
// naming its style, so the dialog preselects this very face.
QFont FontForDialog(const QFont& font);

}  // namespace quillet
