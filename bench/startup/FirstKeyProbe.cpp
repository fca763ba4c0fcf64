// Loaded into a Qt program (LD_PRELOAD) to time its start as a user meets
// it: once a window has painted, a key ("a") goes to the widget with the
// focus (else the first text editor); once that widget has painted again the
// process ends at once, saving nothing. Both programs of the start-up
// benchmark run with it, so both pay for it alike. A program that does not
// get that far within 120 seconds (valgrind is slow) ends with status 2. With
// QUILLET_PROBE_LIBRARIES set to a file name, the shared libraries the
// process has mapped by then are written to it, one a line.
//
// With QUILLET_PROBE_KEYS=N (and QUILLET_PROBE_LATENCIES naming a file) the
// probe instead types N keys once the program has settled (a second after
// its first paint), pausing between them by turns shorter and longer than
// the program's own pause before it reacts to typing, and writes how long each
// key took to be drawn, in milliseconds, one a line, before it ends.

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <set>
#include <algorithm>
#include <vector>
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

int KeysWanted() {
  const char* keys = std::getenv("QUILLET_PROBE_KEYS");
  return keys != nullptr ? std::atoi(keys) : 0;
}

class FirstKeyProbe : public QObject {
 public:
  FirstKeyProbe() : keysLeft_(std::max(1, KeysWanted())), timing_(KeysWanted() > 0) {
    QTimer::singleShot(120000, [] { End(2); });
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return false;
    if (!started_) {
      started_ = true;
      // After this paint is done; a timed run once the program has settled.
      QTimer::singleShot(timing_ ? 1000 : 0, this, &FirstKeyProbe::SendKey);
    } else if (keyPending_ && target_ && (widget == target_ || target_->isAncestorOf(widget))) {
      keyPending_ = false;
      QTimer::singleShot(0, this, &FirstKeyProbe::KeyDrawn);
    }
    return false;
  }

 private:
  void KeyDrawn() {
    latencies_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt_).count());
    if (--keysLeft_ <= 0) {
      WriteLatencies();
      End(0);
    }
    // By turns within and past the 300 ms the window waits before it
    // measures the letter, so some keys come while it does.
    QTimer::singleShot(keysLeft_ % 2 ? 120 : 330, this, &FirstKeyProbe::SendKey);
  }

  void WriteLatencies() const {
    const char* file = std::getenv("QUILLET_PROBE_LATENCIES");
    if (file == nullptr || *file == '\0') return;
    if (FILE* out = std::fopen(file, "w")) {
      for (const double ms : latencies_) std::fprintf(out, "%.2f\n", ms);
      std::fclose(out);
    }
  }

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
    keyPending_ = true;
    sentAt_ = Clock::now();
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"));
  }

  using Clock = std::chrono::steady_clock;
  int keysLeft_;
  bool timing_;
  bool started_ = false;
  bool keyPending_ = false;
  Clock::time_point sentAt_;
  std::vector<double> latencies_;
  QPointer<QWidget> target_;
};

void InstallProbe() { qApp->installEventFilter(new FirstKeyProbe); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
