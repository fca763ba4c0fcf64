// Loaded into a Qt program (LD_PRELOAD) to time its start as a user meets
// it: once a window has painted, a key ("a") goes to the widget with the
// focus (else the first text editor); once that widget has painted again the
// process ends at once, saving nothing. Both programs of the start-up
// benchmark run with it, so both pay for it alike. A program that does not
// get that far within 120 seconds (valgrind is slow) ends with status 2. With
// QUILLET_PROBE_LIBRARIES set to a file name, the shared libraries the
// process has mapped by then are written to it, one a line.

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

namespace {

[[noreturn]] void End(int status) {
  if (const char* file = std::getenv("QUILLET_PROBE_LIBRARIES"); file != nullptr && *file != '\0') {
    std::set<std::string> libraries;
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
      char line[4096];
      while (std::fgets(line, sizeof line, maps) != nullptr) {
        const char* path = std::strchr(line, '/');
        if (path != nullptr && std::strstr(path, ".so") != nullptr) {
          libraries.insert(std::string(path, std::strcspn(path, "\n")));
        }
      }
      std::fclose(maps);
    }
    if (FILE* out = std::fopen(file, "w")) {
      for (const std::string& library : libraries) std::fprintf(out, "%s\n", library.c_str());
      std::fclose(out);
    }
  }
  ::_exit(status);
}

class FirstKeyProbe : public QObject {
 public:
  FirstKeyProbe() { QTimer::singleShot(120000, [] { End(2); }); }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return false;
    if (!keySent_) {
      keySent_ = true;
      // After this paint is done.
      QTimer::singleShot(0, this, &FirstKeyProbe::SendKey);
    } else if (target_ && (widget == target_ || target_->isAncestorOf(widget))) {
      QTimer::singleShot(0, [] { End(0); });
    }
    return false;
  }

 private:
  void SendKey() {
    target_ = QApplication::focusWidget();
    if (target_ == nullptr) {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* editor = top->findChild<QTextEdit*>()) {
          target_ = editor->viewport();
          editor->setFocus();
          break;
        }
      }
    }
    if (!target_) End(3);
    QWidget* receiver = QApplication::focusWidget() ? QApplication::focusWidget() : target_.data();
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"));
  }

  bool keySent_ = false;
  QPointer<QWidget> target_;
};

void InstallProbe() { qApp->installEventFilter(new FirstKeyProbe); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
