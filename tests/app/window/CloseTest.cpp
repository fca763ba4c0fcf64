// The program's close under a real X server with no session bus named: the
// bus library could start a bus through the display (dbus-x11's
// dbus-launch), which would outlive the window and hold up whoever waits for
// the program's processes. The window is closed the way a window manager
// closes it (WM_DELETE_WINDOW, the same path as «Выход»), and the program and
// everything it started must be gone within the 5 seconds a close may take.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace {

constexpr int kCloseLimitMs = 5000;
constexpr int kStartLimitMs = 60000;
constexpr int kPollMs = 50;

struct XcbFree {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

struct XcbDisconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
  const XcbReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The program's viewable top-level window (WM_CLASS instance "quillet").
std::optional<xcb_window_t> ProgramWindow(xcb_connection_t* x) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr));
  if (!tree) return std::nullopt;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    const XcbReply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(
        x, xcb_get_property(x, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr));
    if (!wmClass) continue;
    const auto* value = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
    const QByteArray instance(value, xcb_get_property_value_length(wmClass.get()));
    if (instance.startsWith(QByteArray("quillet\0", 8))) return children[i];
  }
  return std::nullopt;
}

void SendDeleteWindow(xcb_connection_t* x, xcb_window_t window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(x, "WM_PROTOCOLS");
  event.data.data32[0] = Atom(x, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(x);
}

// Processes that carry `marker` in their environment: the program and all it
// started, however they were re-parented (dbus-launch leaves its own parent).
QList<int> MarkedProcesses(const QByteArray& marker) {
  QList<int> found;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool number = false;
    const int pid = entry.toInt(&number);
    if (!number) continue;
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly)) continue;
    if (environ.readAll().split('\0').contains(marker)) found.append(pid);
  }
  return found;
}

QString Describe(const QList<int>& pids) {
  QStringList lines;
  for (const int pid : pids) {
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (command.open(QIODevice::ReadOnly)) {
      lines << QStringLiteral("%1 %2").arg(pid).arg(QString::fromLocal8Bit(command.readAll().replace('\0', ' ')));
    }
  }
  return lines.join(QStringLiteral("; "));
}

}  // namespace

class CloseTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void closeWithoutSessionBusLeavesNothing();

 private:
  void StartServer();

  QProcess server_;
  QByteArray display_;
  std::unique_ptr<QTemporaryDir> dir_;
  QByteArray marker_;
};

void CloseTest::init() {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) QSKIP("Xvfb is not installed");
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  marker_ = "XDG_RUNTIME_DIR=" + QFile::encodeName(dir_->filePath(QStringLiteral("run")));
  // -displayfd: the server takes a free display and writes its number.
  server_.setProgram(xvfb);
  server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("800x600x24")});
  server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server_.start();
  QVERIFY(server_.waitForStarted());
  QElapsedTimer timer;
  timer.start();
  while (!server_.canReadLine() && server_.state() == QProcess::Running && timer.elapsed() < kStartLimitMs) {
    server_.waitForReadyRead(kPollMs * 10);
  }
  const QByteArray number = server_.readLine().trimmed();
  QVERIFY2(!number.isEmpty(), "Xvfb gave no display");
  display_ = ":" + number;
}

void CloseTest::cleanup() {
  // Whatever a failed run left behind is ended here, by process id.
  if (!marker_.isEmpty()) {
    for (const int pid : MarkedProcesses(marker_)) ::kill(pid, SIGKILL);
  }
  if (server_.state() != QProcess::NotRunning) {
    server_.terminate();
    if (!server_.waitForFinished(kCloseLimitMs)) server_.kill();
    server_.waitForFinished(kCloseLimitMs);
  }
}

void CloseTest::closeWithoutSessionBusLeavesNothing() {
  // A copy of the program laid out as installed (bin/, its libraries in
  // lib/quillet/), so its files go to a folder of its own.
  QDir root(dir_->path());
  QVERIFY(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("lib/quillet")));
  const QString program = root.filePath(QStringLiteral("bin/quillet"));
  const QFileInfo built(QStringLiteral(QUILLET_PROGRAM));
  QVERIFY(QFile::copy(built.filePath(), program));
  for (const QFileInfo& library : built.dir().entryInfoList({QStringLiteral("*.so")}, QDir::Files)) {
    QVERIFY(QFile::copy(library.filePath(), root.filePath(QStringLiteral("lib/quillet/") + library.fileName())));
  }
  QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("run")));
  QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("home")));
  QFile::setPermissions(dir_->filePath(QStringLiteral("run")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  QProcessEnvironment environment;
  environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
  environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
  environment.insert(QStringLiteral("HOME"), dir_->filePath(QStringLiteral("home")));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_->filePath(QStringLiteral("run")));
  environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  QProcess quillet;
  quillet.setProgram(program);
  quillet.setWorkingDirectory(dir_->path());
  quillet.setProcessEnvironment(environment);
  quillet.setProcessChannelMode(QProcess::ForwardedChannels);
  quillet.start();
  QVERIFY(quillet.waitForStarted());

  const std::unique_ptr<xcb_connection_t, XcbDisconnect> x(xcb_connect(display_.constData(), nullptr));
  QVERIFY(xcb_connection_has_error(x.get()) == 0);
  std::optional<xcb_window_t> window;
  QElapsedTimer timer;
  timer.start();
  while (!(window = ProgramWindow(x.get())) && quillet.state() == QProcess::Running &&
         timer.elapsed() < kStartLimitMs) {
    quillet.waitForFinished(kPollMs);
  }
  QVERIFY2(window, "the window did not appear");

  SendDeleteWindow(x.get(), *window);
  timer.restart();
  QVERIFY2(quillet.waitForFinished(kCloseLimitMs), "the window did not close within 5 seconds");
  QCOMPARE(quillet.exitStatus(), QProcess::NormalExit);
  QCOMPARE(quillet.exitCode(), 0);
  QList<int> left = MarkedProcesses(marker_);
  while (!left.isEmpty() && timer.elapsed() < kCloseLimitMs) {
    QTest::qWait(kPollMs);
    left = MarkedProcesses(marker_);
  }
  QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left running: ") + Describe(left)));
  // The close went its usual way: the settings were written.
  QVERIFY(QFile::exists(root.filePath(QStringLiteral("bin/Quillet.ini"))));
}

QTEST_GUILESS_MAIN(CloseTest)
#include "CloseTest.moc"
