// Where the password is kept: in the desktop's keyring when there is one (a
// real gnome-keyring in a private D-Bus session, see keyring-session.sh),
// otherwise in Quillet.ini as always.

#include <QLineEdit>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "WindowTestSupport.h"
#include "app/window/OAuthTokenStore.h"
#include "app/window/KeyringMessages.h"
#include "app/window/PasswordKeyring.h"
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using quillet::TPasswordKeyring;
using quillet::testing::WindowFixture;

// A keyring that takes its time: each call sleeps `takes`, answers only when
// that fits the limit it was given, and records the limits; `during` runs
// once, inside the first call that follows (for instance, a second close).
class SlowKeyring : public TPasswordKeyring::Backend {
 public:
  std::chrono::milliseconds takes{0};
  std::function<void()> during;
  std::vector<std::chrono::milliseconds> limits;
  int reads = 0;
  int writes = 0;

  TPasswordKeyring::Found Read(const QString&, const QString&, std::chrono::milliseconds limit) override {
    ++reads;
    return {Answer(limit), QStringLiteral("kept")};
  }
  TPasswordKeyring::Outcome Write(const QString&, const QString&, const QString&,
                                  std::chrono::milliseconds limit) override {
    ++writes;
    return Answer(limit);
  }

 private:
  TPasswordKeyring::Outcome Answer(std::chrono::milliseconds limit) {
    limits.push_back(limit);
    std::this_thread::sleep_for(std::min(takes, limit));
    if (during) std::exchange(during, nullptr)();
    return takes <= limit ? TPasswordKeyring::Outcome::done : TPasswordKeyring::Outcome::unavailable;
  }
};

// A keyring that answers a read only once the test opens its gate (or its
// limit runs out), with the password "from the keyring"; writes are kept.
class GatedKeyring : public TPasswordKeyring::Backend {
 public:
  std::promise<void> gate;
  std::vector<QString> written;

  TPasswordKeyring::Found Read(const QString&, const QString&, std::chrono::milliseconds limit) override {
    if (opened_.wait_for(limit) != std::future_status::ready) return {TPasswordKeyring::Outcome::unavailable, {}};
    return {TPasswordKeyring::Outcome::done, QStringLiteral("from the keyring")};
  }
  TPasswordKeyring::Outcome Write(const QString&, const QString&, const QString& password,
                                  std::chrono::milliseconds) override {
    written.push_back(password);
    return TPasswordKeyring::Outcome::done;
  }

 private:
  std::shared_future<void> opened_ = gate.get_future().share();
};

// A session bus that takes every connection and never says a word: the bus
// library waits inside its call for the greeting, as it would for a keyring
// daemon that hangs or an unlock prompt nobody answers.
class SilentBus {
 public:
  SilentBus() {
    const std::string path = folder_.filePath("bus").toStdString();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Never accepted: the listening queue alone completes the connections.
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket_, 16) != 0) {
      qFatal("cannot listen on %s", path.c_str());
    }
    previous_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(QString::fromStdString(path)));
  }
  ~SilentBus() {
    previous_.isNull() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS") : qputenv("DBUS_SESSION_BUS_ADDRESS", previous_);
    ::close(socket_);
  }
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;

 private:
  QTemporaryDir folder_;
  int socket_ = -1;
  QByteArray previous_;
};

// Environment variables set for a test and put back after it.
class ScopedEnvironment {
 public:
  ScopedEnvironment& Set(const char* name, const QByteArray& value) {
    saved_.emplace_back(name, qgetenv(name));
    value.isNull() ? qunsetenv(name) : qputenv(name, value);
    return *this;
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      it->second.isNull() ? qunsetenv(it->first) : qputenv(it->first, it->second);
    }
  }

 private:
  std::vector<std::pair<const char*, QByteArray>> saved_;
};

class KeyringTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> fixture_;

  static bool InKeyringSession() { return qEnvironmentVariableIsSet("QUILLET_TEST_KEYRING_SESSION"); }
  // Skips a test that needs the real keyring, with the reason.
  static QString NoKeyringReason() {
    if (!InKeyringSession()) return QStringLiteral("not in a keyring session (see keyring-session.sh)");
    return qEnvironmentVariable("QUILLET_NO_KEYRING");
  }
  std::string Settings() const { return fixture_->ReadFile(fixture_->ProgramPath("Quillet.ini")); }
  QLineEdit* Password() { return fixture_->Find<QLineEdit>("Edit5"); }

 private slots:
  void init() {
    fixture_ = std::make_unique<WindowFixture>();
    TPasswordKeyring::UseHelper(QStringLiteral(QUILLET_PROGRAM), {QStringLiteral("--keyring-helper")});
  }
  void cleanup() {
    fixture_.reset();
    TPasswordKeyring::UseBackend(nullptr);
    TPasswordKeyring::UseHelper({}, {});
  }

  // The calls of one keyring object share its limit: a later call gets what
  // the earlier ones left, and none is made once it is spent.
  void callsTogetherStayWithinTheLimit() {
    auto slow = std::make_shared<SlowKeyring>();
    // Wide margins: a loaded machine may add a few hundred milliseconds to a call.
    slow->takes = std::chrono::milliseconds(1200);
    TPasswordKeyring::UseBackend(slow);
    const TPasswordKeyring keyring(QStringLiteral("Quillet"), QStringLiteral("SMTP password"),
                                   std::chrono::milliseconds(2000));
    QCOMPARE(keyring.Read().outcome, TPasswordKeyring::Outcome::done);
    QCOMPARE(keyring.Write(QStringLiteral("p")), TPasswordKeyring::Outcome::unavailable);
    QCOMPARE(keyring.Read().outcome, TPasswordKeyring::Outcome::unavailable);
    QCOMPARE(slow->limits.size(), std::size_t(2));
    QVERIFY(slow->limits[0] <= std::chrono::milliseconds(2000));
    QVERIFY(slow->limits[1] <= std::chrono::milliseconds(800));
  }

  // The window is up before the keyring answers, and the answer fills the
  // password box then; typed text is never replaced by it.
  void theWindowDoesNotWaitForTheKeyring() {
    auto keyring = std::make_shared<GatedKeyring>();
    TPasswordKeyring::UseBackend(keyring);
    fixture_->Window();
    QCOMPARE(Password()->text(), QString());
    keyring->gate.set_value();
    QTRY_COMPARE(Password()->text(), QStringLiteral("from the keyring"));
  }

  // A close before the keyring answered, with the box still empty, keeps
  // whatever the keyring holds: nothing is written over it.
  void aCloseBeforeTheAnswerLeavesTheKeyringAlone() {
    auto keyring = std::make_shared<GatedKeyring>();
    TPasswordKeyring::UseBackend(keyring);
    fixture_->Window();
    fixture_->Window().close();
    QVERIFY(!fixture_->Window().isVisible());
    keyring->gate.set_value();
    QVERIFY(keyring->written.empty());
    QVERIFY2(Settings().find("[NOCH]\r\nPar=\r\n") != std::string::npos, Settings().c_str());

    // Typed before the answer: the typed password is kept, and saved.
    auto second = std::make_shared<GatedKeyring>();
    TPasswordKeyring::UseBackend(second);
    fixture_->CloseWindow();
    fixture_->Window();
    Password()->setText("typed");
    second->gate.set_value();
    fixture_->Window().close();
    QCOMPARE(Password()->text(), QStringLiteral("typed"));
    QCOMPARE(second->written, std::vector<QString>{QStringLiteral("typed")});
  }

  // Without a session bus address the bus library would start a bus of its
  // own ("autolaunch", dbus-launch) and wait for it inside the call, where no
  // time limit reaches: seconds at every start and every close. The keyring
  // is then not asked at all. A dbus-launch early on PATH tells whether it ran.
  void withoutASessionBusNoBusIsLaunched() {
    QTemporaryDir tools;
    const QString log = tools.filePath("launched");
    fixture_->WriteFile(tools.filePath("dbus-launch"), "#!/bin/sh\necho \"$*\" >> '" + log.toStdString() + "'\nexit 1\n");
    QVERIFY(QFile::setPermissions(tools.filePath("dbus-launch"), QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("PATH", QFile::encodeName(tools.path()) + ":" + path);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tools.path()));
    qputenv("DISPLAY", ":77");

    fixture_->Window();
    Password()->setText("typed");
    fixture_->Window().close();
    const bool closed = !fixture_->Window().isVisible();
    const std::string settings = Settings();

    qputenv("PATH", path);
    for (const auto& [name, value] : {std::pair{"DBUS_SESSION_BUS_ADDRESS", bus},
                                      std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"DISPLAY", display}}) {
      value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    QVERIFY(closed);
    QCOMPARE(fixture_->ReadFile(log), std::string("<missing>"));
    QVERIFY(settings.find("[NOCH]\r\nPar=typed\r\n") != std::string::npos);
  }

  void aKeyringThatNeverAnswersIsCutOffAtTheLimit_data() {
    QTest::addColumn<QByteArray>("desktop");
    QTest::addColumn<QByteArray>("kdeVersion");
    QTest::newRow("Secret Service") << QByteArray() << QByteArray();
    // Plasma asks the bus whether KWallet runs, and waits for the answer
    // inside the call for as long as the bus library lets it.
    QTest::newRow("KWallet first") << QByteArray("KDE") << QByteArray("5");
  }

  // A bus that never answers holds neither the start nor the close beyond
  // the limit, and the password stays in Quillet.ini as without a keyring.
  void aKeyringThatNeverAnswersIsCutOffAtTheLimit() {
    QFETCH(QByteArray, desktop);
    QFETCH(QByteArray, kdeVersion);
    ScopedEnvironment environment;
    environment.Set("XDG_CURRENT_DESKTOP", desktop).Set("KDE_SESSION_VERSION", kdeVersion);
    const SilentBus bus;
    const auto bound = TPasswordKeyring::kLimit + std::chrono::seconds(3);
    auto started = std::chrono::steady_clock::now();
    fixture_->Window();
    QVERIFY(std::chrono::steady_clock::now() - started < bound);
    QCOMPARE(Password()->text(), QString());

    Password()->setText("typed");
    started = std::chrono::steady_clock::now();
    fixture_->Window().close();
    QVERIFY(std::chrono::steady_clock::now() - started < bound);
    QVERIFY(!fixture_->Window().isVisible());
    QVERIFY2(Settings().find("[NOCH]\r\nPar=typed\r\n") != std::string::npos, Settings().c_str());
  }

  void whatTheHelperSaysDecides_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("password");
    const auto done = static_cast<int>(TPasswordKeyring::Outcome::done);
    const auto unavailable = static_cast<int>(TPasswordKeyring::Outcome::unavailable);
    QTest::newRow("a reply") << "printf 'done\\nItC60LvRjtGHCg==\\n'" << done << QStringLiteral("\"ключ\n");
    QTest::newRow("not found") << "echo notFound" << static_cast<int>(TPasswordKeyring::Outcome::notFound)
                               << QString();
    QTest::newRow("a reply, then a failure") << "echo notFound; exit 1" << unavailable << QString();
    QTest::newRow("cut short") << "printf 'done\\nItC6'" << unavailable << QString();
    QTest::newRow("not Base64") << "printf 'done\\n*\\n'" << unavailable << QString();
    QTest::newRow("something else") << "echo yes" << unavailable << QString();
    QTest::newRow("killed") << "kill -9 $$" << unavailable << QString();
    QTest::newRow("no program") << QString() << unavailable << QString();
  }

  // Only a whole reply from a helper that ended well counts; the request
  // reaches the helper whole, the password included, through its input.
  void whatTheHelperSaysDecides() {
    QFETCH(QString, script);
    QFETCH(int, outcome);
    QFETCH(QString, password);
    QTemporaryDir folder;
    const QString request = folder.filePath("request");
    if (script.isEmpty()) {
      TPasswordKeyring::UseHelper(folder.filePath("missing"), {});
    } else {
      TPasswordKeyring::UseHelper(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"), "cat > '" + request + "'; " + script});
    }
    const TPasswordKeyring keyring(QStringLiteral("Quillet"), QStringLiteral("SMTP password"));
    const TPasswordKeyring::Found found = keyring.Read();
    QCOMPARE(static_cast<int>(found.outcome), outcome);
    QCOMPARE(found.password, password);
    if (script.isEmpty()) return;

    QCOMPARE(keyring.Write(QStringLiteral("a\nb ключ")) == TPasswordKeyring::Outcome::done,
             found.outcome == TPasswordKeyring::Outcome::done);
    QFile sent(request);
    QVERIFY(sent.open(QIODevice::ReadOnly));
    const auto decoded = quillet::DecodeKeyringRequest(sent.readAll());
    QVERIFY(decoded);
    QVERIFY(decoded->write);
    QCOMPARE(decoded->key, QStringLiteral("SMTP password"));
    QCOMPARE(decoded->password, QStringLiteral("a\nb ключ"));
    QVERIFY(decoded->limit > std::chrono::milliseconds(0) && decoded->limit <= TPasswordKeyring::kLimit);
  }

  void withoutAKeyringTheSettingsFileKeepsThePassword() {
    if (InKeyringSession()) QSKIP("run without a keyring session");
    QCOMPARE(TPasswordKeyring().Read().outcome, TPasswordKeyring::Outcome::unavailable);
    fixture_->Window();
    Password()->setText("p@ss word");
    fixture_->Window().close();
    QVERIFY(Settings().find("[NOCH]\r\nPar=p@ss word\r\n") != std::string::npos);
    fixture_->CloseWindow();
    QCOMPARE(Password()->text(), QStringLiteral("p@ss word"));
  }

  void passwordGoesToTheKeyringAndComesBack() {
    if (const QString reason = NoKeyringReason(); !reason.isEmpty()) QSKIP(qPrintable(reason));
    fixture_->Window();
    Password()->setText("s3cret ключ");
    fixture_->Window().close();
    QVERIFY(!fixture_->Window().isVisible());
    QVERIFY2(Settings().find("[NOCH]\r\nPar=\r\n") != std::string::npos, Settings().c_str());
    QCOMPARE(TPasswordKeyring().Read().password, QStringLiteral("s3cret ключ"));

    fixture_->CloseWindow();
    QTRY_COMPARE_WITH_TIMEOUT(Password()->text(), QStringLiteral("s3cret ключ"), 10000);
  }

  void passwordInTheSettingsFileMovesToTheKeyringAtTheFirstSave() {
    if (const QString reason = NoKeyringReason(); !reason.isEmpty()) QSKIP(qPrintable(reason));
    QCOMPARE(TPasswordKeyring().Write(QStringLiteral("older")), TPasswordKeyring::Outcome::done);
    fixture_->WriteFile(fixture_->ProgramPath("Quillet.ini"), "[NOCH]\r\nPar=from the file\r\n");
    fixture_->Window();
    QCOMPARE(Password()->text(), QStringLiteral("from the file"));
    fixture_->Window().close();
    QVERIFY2(Settings().find("Par=\r\n") != std::string::npos, Settings().c_str());
    QVERIFY(Settings().find("from the file") == std::string::npos);
    QCOMPARE(TPasswordKeyring().Read().password, QStringLiteral("from the file"));
  }

  // The OAuth refresh token takes the password's road: the keyring, else the
  // owner-only settings file; and it is gone once forgotten.
  void refreshTokenIsKeptWhereThePasswordWouldBe() {
    const bool keyring = NoKeyringReason().isEmpty();
    if (InKeyringSession() && !keyring) QSKIP(qPrintable(NoKeyringReason()));
    const std::string path = fixture_->ProgramPath("Quillet.ini").toStdString();
    const quillet::TOAuthTokenStore store(path, "SMTP.example.org", "anna@example.org");
    store.Write("rt-secret");
    QCOMPARE(store.Read(), std::string("rt-secret"));
    QCOMPARE(quillet::TOAuthTokenStore(path, "smtp.example.org", "boris@example.org").Read(), std::string());
    if (keyring) {
      QVERIFY(Settings().find("rt-secret") == std::string::npos);
    } else {
      QVERIFY2(Settings().find("[OAUTH:smtp.example.org]") != std::string::npos, Settings().c_str());
      QVERIFY(Settings().find("RefreshToken=rt-secret") != std::string::npos);
      struct stat status {};
      QCOMPARE(::stat(path.c_str(), &status), 0);
      QCOMPARE(status.st_mode & 0777, 0600u);
    }
    store.Forget();
    QCOMPARE(store.Read(), std::string());
    QVERIFY(Settings().find("rt-secret") == std::string::npos);
  }
};

QTEST_MAIN(KeyringTest)
#include "KeyringTest.moc"
