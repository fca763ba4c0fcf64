#pragma once
// Helpers of the window tests: dialogs that answer from a script and record
// what they were shown, the URLs handed to the desktop, and a fixture that
// gives every test a fresh working folder and program folder.

#include <QColor>
#include <QDir>
#include <QLabel>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/DialogProvider.h"
#include "app/window/MainForm.h"

namespace quillet::testing {

struct ShownBox {
  QString caption;
  QString text;
};

class ScriptedDialogs : public DialogProvider {
 public:
  void ShowError(QWidget* owner, const QString& caption, const QString& text) override;
  bool AskYesNo(QWidget* owner, const QString& caption, const QString& text) override;
  void ShowAbout(QWidget* owner, const QString& caption, const QString& text) override;
  std::optional<QString> AskOpenFile(QWidget* owner, const FileDialogSetup& setup) override;
  std::optional<QString> AskSaveFile(QWidget* owner, const FileDialogSetup& setup) override;
  QStringList AskOpenFiles(QWidget* owner, const FileDialogSetup& setup) override;
  std::optional<FontChoice> AskFont(QWidget* owner, const FontChoice& initial) override;
  std::optional<QColor> AskColor(QWidget* owner, const QColor& initial) override;

  // Shown so far.
  std::vector<ShownBox> errors;
  std::vector<ShownBox> abouts;
  std::vector<ShownBox> questions;
  std::vector<FileDialogSetup> fileSetups;
  std::vector<FontChoice> fontsOffered;
  std::vector<QColor> colorsOffered;

  // Answers, taken in order; an empty queue answers Cancel, and so does a
  // null file name.
  std::deque<QString> fileAnswers;
  std::deque<bool> yesNoAnswers;  // an empty queue answers No
  // Answers of the dialog taking several files; an empty list is Cancel.
  std::deque<QStringList> filesAnswers;
  std::deque<std::optional<FontChoice>> fontAnswers;
  std::deque<std::optional<QColor>> colorAnswers;

 private:
  std::optional<QString> NextFile(const FileDialogSetup& setup);
};

// Records every URL handed to ShellExec while it lives.
class OpenedUrls {
 public:
  OpenedUrls();
  ~OpenedUrls();
  OpenedUrls(const OpenedUrls&) = delete;
  OpenedUrls& operator=(const OpenedUrls&) = delete;
  const std::vector<std::string>& Urls() const;
};

// Whether the label shows its whole text: visible, inside its window, and
// given the room its text takes (its width for one line, its height at its
// width when it wraps).
bool ShowsWhole(const QLabel& label);

// A fresh working folder (made current) holding the program folder "program";
// the window is made on demand and shown.
class WindowFixture {
 public:
  WindowFixture();
  ~WindowFixture();

  TMainForm& Window();  // made and shown at the first call, its lists in
  // The same, as it is the moment it shows: its lists may still be read.
  TMainForm& ShownWindow();
  ScriptedDialogs& Dialogs() { return *dialogs_; }
  // Drops the window without saving anything; the next Window() starts the
  // program afresh, with fresh dialogs.
  void CloseWindow();
  // Before the window is made: "program" becomes a file, so the program's
  // folder cannot be written (even by root) and the settings move to
  // $XDG_CONFIG_HOME, which is set to the working folder's "config".
  void MakeProgramFolderUnwritable();
  QString WorkPath(const QString& name) const { return work_.filePath(name); }
  QString ProgramPath(const QString& name) const;

  // Bytes of a file, "<missing>" when there is none.
  std::string ReadFile(const QString& path) const;
  void WriteFile(const QString& path, const std::string& bytes) const;

  template <class Control>
  Control* Find(const char* name) {
    return Window().findChild<Control*>(QString::fromLatin1(name));
  }

 private:
  QString previousFolder_;
  std::optional<QByteArray> previousConfigHome_;
  QTemporaryDir work_;
  std::unique_ptr<ScriptedDialogs> ownedDialogs_;
  ScriptedDialogs* dialogs_;
  std::unique_ptr<TMainForm> window_;
};

}  // namespace quillet::testing
