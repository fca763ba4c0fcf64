/*
 * Stands in for the program's dialogs and the desktop's URL opener, and gives each test a fresh
 * working folder that holds a "program" folder. Each ScriptedDialogs call first records what it
 * was shown, then takes the front of its answer queue, so a test queues answers before the action
 * and reads the records after it. The fixture builds the window lazily and hands it the dialogs;
 * dialogs_ keeps pointing at that object while the window owns it.
 */
#include "WindowTestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <mutex>

#include "app/ShellExec.h"
#include "app/window/SortedComboBox.h"

namespace quillet::testing {

bool ShowsWhole(const QLabel& label) {
  if (!label.isVisible() || label.text().isEmpty()) return false;
  // The label's rectangle is mapped into its top-level window's coordinates, so a label pushed
  // past the window's edge by a layout counts as cut off.
  const QRect inWindow(label.mapTo(label.window(), QPoint(0, 0)), label.size());
  if (!label.window()->rect().contains(inWindow)) return false;
  if (label.wordWrap()) return label.heightForWidth(label.width()) <= label.height();
  const QFontMetrics metrics(label.font());
  // Single-line text must fit the contents width, and its font height may exceed the contents
  // height by at most 2 pixels.
  return metrics.horizontalAdvance(label.text()) <= label.contentsRect().width() &&
         metrics.height() <= label.contentsRect().height() + 2;
}


void ScriptedDialogs::ShowError(QWidget*, const QString& caption, const QString& text) {
  errors.push_back({caption, text});
}

bool ScriptedDialogs::AskYesNo(QWidget*, const QString& caption, const QString& text) {
  questions.push_back({caption, text});
  // With nothing queued the question is answered No, so an unscripted close confirmation keeps the
  // window open.
  if (yesNoAnswers.empty()) return false;
  const bool yes = yesNoAnswers.front();
  yesNoAnswers.pop_front();
  return yes;
}

void ScriptedDialogs::ShowAbout(QWidget*, const QString& caption, const QString& text) {
  abouts.push_back({caption, text});
}

namespace {

// The next scripted answer; an empty script answers Cancel.
template <class Answer>
std::optional<Answer> TakeAnswer(std::deque<std::optional<Answer>>& answers) {
  if (answers.empty()) return std::nullopt;
  std::optional<Answer> answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

}  // namespace

std::optional<QString> ScriptedDialogs::NextFile(const FileDialogSetup& setup) {
  fileSetups.push_back(setup);
  if (fileAnswers.empty()) return std::nullopt;
  const QString answer = fileAnswers.front();
  fileAnswers.pop_front();
  // Only a null QString counts as Cancel; an empty but non-null name is returned as an answer.
  if (answer.isNull()) return std::nullopt;
  return answer;
}

std::optional<QString> ScriptedDialogs::AskOpenFile(QWidget*, const FileDialogSetup& setup) {
  return NextFile(setup);
}

std::optional<QString> ScriptedDialogs::AskSaveFile(QWidget*, const FileDialogSetup& setup) {
  return NextFile(setup);
}

QStringList ScriptedDialogs::AskOpenFiles(QWidget*, const FileDialogSetup& setup) {
  fileSetups.push_back(setup);
  // The setup is recorded before the empty check, so even a cancelled dialog leaves its entry in
  // fileSetups.
  if (filesAnswers.empty()) return {};
  const QStringList answer = filesAnswers.front();
  filesAnswers.pop_front();
  return answer;
}

std::optional<FontChoice> ScriptedDialogs::AskFont(QWidget*, const FontChoice& initial) {
  fontsOffered.push_back(initial);
  return TakeAnswer(fontAnswers);
}

std::optional<QColor> ScriptedDialogs::AskColor(QWidget*, const QColor& initial) {
  colorsOffered.push_back(initial);
  return TakeAnswer(colorAnswers);
}

namespace {

std::mutex urlsMutex;
std::vector<std::string> openedUrls;

void RecordUrl(const char* url) {
  // RecordUrl can run from more than one thread, so appends to the shared vector are serialised.
  std::lock_guard lock(urlsMutex);
  openedUrls.emplace_back(url);
}

}  // namespace

OpenedUrls::OpenedUrls() {
  // Each instance starts from an empty record before installing its opener; the destructor passes
  // nullptr to remove it again.
  openedUrls.clear();
  ShellExecSetOpener(&RecordUrl);
}

OpenedUrls::~OpenedUrls() { ShellExecSetOpener(nullptr); }

const std::vector<std::string>& OpenedUrls::Urls() const { return openedUrls; }

WindowFixture::WindowFixture()
    : previousFolder_(QDir::currentPath()),
      ownedDialogs_(std::make_unique<ScriptedDialogs>()),
      dialogs_(ownedDialogs_.get()) {
  // Without this, Qt would end the event loop when a test closes the window, and later QTRY waits
  // would stop running.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The desktop's own keyring is never touched: outside a private keyring
  // session (keyring-session.sh) there is no session bus at all.
  if (!qEnvironmentVariableIsSet("QUILLET_TEST_KEYRING_SESSION")) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillet-tests-have-no-keyring");
  }
  QDir(work_.path()).mkdir(QStringLiteral("program"));
  // Lists such as To.txt are therefore read and written in the temporary folder.
  QDir::setCurrent(work_.path());
}

WindowFixture::~WindowFixture() {
  // The window goes first, while the working folder still exists and is still current.
  window_.reset();
  QDir::setCurrent(previousFolder_);
  if (previousConfigHome_) {
    // A null value means the variable was unset before MakeProgramFolderUnwritable changed it.
    if (previousConfigHome_->isNull()) {
      qunsetenv("XDG_CONFIG_HOME");
    } else {
      qputenv("XDG_CONFIG_HOME", *previousConfigHome_);
    }
  }
}

void WindowFixture::MakeProgramFolderUnwritable() {
  QDir(work_.path()).rmdir(QStringLiteral("program"));
  // An empty file takes the folder's place, so no file can be created under "program".
  WriteFile(work_.filePath(QStringLiteral("program")), "");
  previousConfigHome_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME")
                            ? qgetenv("XDG_CONFIG_HOME")
                            : QByteArray();
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(WorkPath(QStringLiteral("config"))));
}

TMainForm& WindowFixture::Window() {
  const bool made = window_ != nullptr;
  TMainForm& window = ShownWindow();
  // The lists come from a thread of their own: asking for a box's items
  // brings them all, and the report of what could not be read.
  if (!made) {
    for (TSortedComboBox* box : window.findChildren<TSortedComboBox*>()) box->Items();
  }
  return window;
}

TMainForm& WindowFixture::ShownWindow() {
  // The dialogs move into the window, but dialogs_ still points at them, so Dialogs() stays valid.
  if (!window_) {
    window_ = std::make_unique<TMainForm>(std::move(ownedDialogs_),
                                          work_.filePath(QStringLiteral("program")));
    window_->show();
    window_->activateWindow();
    // Failure only warns; the test still goes on.
    if (!QTest::qWaitForWindowExposed(window_.get())) qWarning("the window was not exposed");
  }
  return *window_;
}

void WindowFixture::CloseWindow() {
  window_.reset();
  // The old dialogs died with the window, so fresh ones keep dialogs_ from dangling.
  ownedDialogs_ = std::make_unique<ScriptedDialogs>();
  dialogs_ = ownedDialogs_.get();
}

QString WindowFixture::ProgramPath(const QString& name) const {
  return work_.filePath(QStringLiteral("program/") + name);
}

std::string WindowFixture::ReadFile(const QString& path) const {
  QFile file(path);
  // Any open failure, such as a directory or a permission error, also returns "<missing>".
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

void WindowFixture::WriteFile(const QString& path, const std::string& bytes) const {
  QFile file(path);
  // A setup file that cannot be written ends the run instead of letting a test check the wrong
  // state.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

}  // namespace quillet::testing
