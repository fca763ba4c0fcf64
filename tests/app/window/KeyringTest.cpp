// Where the password is kept: in the desktop's keyring when there is one (a
// real gnome-keyring in a private D-Bus session, see keyring-session.sh),
// otherwise in Quillet.ini as always.

#include <QLineEdit>
#include <QTest>

#include "WindowTestSupport.h"
#include "app/window/OAuthTokenStore.h"
#include "app/window/PasswordKeyring.h"
#include <sys/stat.h>

using quillet::TPasswordKeyring;
using quillet::testing::WindowFixture;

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
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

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
    QCOMPARE(Password()->text(), QStringLiteral("s3cret ключ"));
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
