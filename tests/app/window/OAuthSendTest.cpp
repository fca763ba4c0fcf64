// Sending from the window with OAuth 2.0: a sign-in in the browser (played by
// the test) the first time, the kept refresh token afterwards, one refresh
// when the server refuses a token that looked valid, and a new sign-in asked
// for when the provider has revoked the refresh token. The SMTP server is
// aiosmtpd checking every token against the test authorization server.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>

#include "OAuthBrowser.h"
#include "WindowTestSupport.h"
#include "app/oauth/OAuthProvider.h"
#include "app/window/DraftRecorder.h"
#include "app/window/OAuthSend.h"
#include "app/window/SendRunner.h"
#include "app/window/SortedComboBox.h"
#include "support/AiosmtpdServer.h"
#include "support/OAuthServer.h"

using quillet::TSortedComboBox;
using quillet::testing::AiosmtpdOptions;
using quillet::testing::AiosmtpdServer;
using quillet::testing::OAuthBrowser;
using quillet::testing::OAuthServer;
using quillet::testing::WindowFixture;

namespace {

constexpr int kSendLimitMs = 30000;
const QString kAccount = QStringLiteral("anna@example.org");

}  // namespace

class OAuthSendTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> fixture_;
  std::unique_ptr<OAuthServer> oauth_;
  std::unique_ptr<AiosmtpdServer> smtp_;
  std::unique_ptr<OAuthBrowser> browser_;

  // Quillet.ini points the server at the test authorization server.
  void SetUpServers() {
    oauth_ = std::make_unique<OAuthServer>();
    AiosmtpdOptions options;
    options.oauth = true;
    options.introspectionUrl = oauth_->Url("/introspect");
    smtp_ = std::make_unique<AiosmtpdServer>(options);
    fixture_->WriteFile(fixture_->ProgramPath("Quillet.ini"),
                        "[OAUTH:127.0.0.1]\nAuthorizationEndpoint=" + oauth_->Url("/authorize") +
                            "\nTokenEndpoint=" + oauth_->Url("/token") +
                            "\nScope=smtp openid email\nClientId=" + OAuthServer::kClientId +
                            "\n");
    FillBoxes("127.0.0.1", smtp_->Port());
  }
  void FillBoxes(const QString& server, uint16_t port) {
    fixture_->Find<QLineEdit>("Edit3")->setText(server);
    fixture_->Find<QLineEdit>("Edit6")->setText(QString::number(port));
    fixture_->Find<QLineEdit>("Edit4")->setText(kAccount);
    fixture_->Find<QLineEdit>("Edit5")->clear();
    fixture_->Find<TSortedComboBox>("Combo2")->SetText("Anna <anna@example.org>");
    fixture_->Find<TSortedComboBox>("Combo3")->SetText("to@example.org");
    fixture_->Find<TSortedComboBox>("Combo4")->SetText("Тема");
  }
  // Presses the send button; true when everything it started has ended.
  bool Send() {
    QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton1"), Qt::LeftButton);
    quillet::TOAuthSend& send = fixture_->Window().OAuthSend();
    const bool ended = QTest::qWaitFor([&send] { return !send.Busy(); }, kSendLimitMs);
    browser_->Join();
    return ended;
  }
  QStringList ErrorTexts() {
    QStringList texts;
    for (const auto& box : fixture_->Dialogs().errors) texts << box.text;
    return texts;
  }
  std::string Settings() { return fixture_->ReadFile(fixture_->ProgramPath("Quillet.ini")); }
  quillet::TSendProgress& Progress() { return fixture_->Window().SendRunner().Progress(); }
  QString Status() { return Progress().findChild<QLabel*>("StatusLabel")->text(); }
  // The server takes the one token; the command hands it out as told.
  void SetUpCommand(const std::string& command) {
    AiosmtpdOptions options;
    options.oauth = true;
    options.oauthTokens = {"tok-from-command"};
    smtp_ = std::make_unique<AiosmtpdServer>(options);
    fixture_->WriteFile(fixture_->ProgramPath("Quillet.ini"),
                        "[OAUTH:127.0.0.1]\nTokenCommand=" + command + "\n");
    FillBoxes("127.0.0.1", smtp_->Port());
  }

 private slots:
  void init() {
    fixture_ = std::make_unique<WindowFixture>();
    browser_ = std::make_unique<OAuthBrowser>();
  }
  void cleanup() {
    fixture_.reset();
    browser_.reset();
    smtp_.reset();
    oauth_.reset();
  }

  void anExpiredTokenIsRefreshedAndTheLetterDeliveredOnce() {
    fixture_->Window();
    SetUpServers();
    QVERIFY(Send());
    QCOMPARE(ErrorTexts(), QStringList());
    QCOMPARE(browser_->opened.size(), std::size_t(1));
    QCOMPARE(smtp_->Letters(1).size(), std::size_t(1));
    QCOMPARE(smtp_->Letters(1).front().login, kAccount.toStdString());
    // The progress window shows the login, never the token.
    const QString trace = fixture_->Window()
                              .SendRunner()
                              .Progress()
                              .findChild<QPlainTextEdit*>("TraceView")
                              ->toPlainText();
    QVERIFY2(trace.contains(QStringLiteral("AUTH OAUTHBEARER ***")), qPrintable(trace));
    // No keyring in the tests: the refresh token waits in the owner-only settings file.
    QVERIFY(Settings().find("RefreshToken=rt-") != std::string::npos);

    // The access token still looks fresh, but the server now refuses it.
    QVERIFY(oauth_->Control("expire"));
    QVERIFY(Send());
    QCOMPARE(ErrorTexts(), QStringList());
    QCOMPARE(oauth_->Count("refresh"), 1);
    QCOMPARE(oauth_->Count("authorize"), 1);  // silently: no second sign-in
    QCOMPARE(browser_->opened.size(), std::size_t(1));
    QCOMPARE(smtp_->Letters(2).size(), std::size_t(2));
    QTest::qWait(300);
    QCOMPARE(smtp_->Letters(0).size(), std::size_t(2));
    // Tokens stay out of the draft.
    fixture_->Window().DraftRecorder().Flush();
    const std::string draft = fixture_->ReadFile(fixture_->ProgramPath("Quillet.draft"));
    QVERIFY(draft.find("rt-") == std::string::npos && draft.find("at-") == std::string::npos);
    // Saving the window's settings keeps the server's section and its token.
    fixture_->Window().close();
    QVERIFY(Settings().find("TokenEndpoint=" + oauth_->Url("/token")) != std::string::npos);
    QVERIFY(Settings().find("RefreshToken=rt-") != std::string::npos);
  }

  void aRevokedRefreshTokenAsksForANewSignInAndSendsNothing() {
    fixture_->Window();
    SetUpServers();
    QVERIFY(Send());
    QCOMPARE(smtp_->Letters(1).size(), std::size_t(1));
    QVERIFY(oauth_->Control("expire"));
    QVERIFY(oauth_->Control("revoke"));

    QVERIFY(Send());
    QCOMPARE(ErrorTexts().size(), 1);
    QVERIFY2(ErrorTexts().front().contains(QStringLiteral("войдите в браузере заново")) &&
                 ErrorTexts().front().endsWith(QStringLiteral(
                     ".\n\nThe OAuth server no longer accepts the stored sign-in (invalid_grant).")),
             qPrintable(ErrorTexts().front()));
    QCOMPARE(oauth_->Count("refused_refresh"), 1);
    QTest::qWait(300);
    QCOMPARE(smtp_->Letters(0).size(), std::size_t(1));
    QVERIFY(Settings().find("RefreshToken=rt-") == std::string::npos);

    // The next press signs in again and the letter goes.
    QVERIFY(Send());
    QCOMPARE(ErrorTexts().size(), 1);
    QCOMPARE(browser_->opened.size(), std::size_t(2));
    QCOMPARE(smtp_->Letters(2).size(), std::size_t(2));
  }

  // The tab closed unseen: Cancel in the progress window ends the wait, and
  // the next press signs in afresh.
  void aSignInCancelledInTheProgressWindowStartsAfreshOnTheNextPress() {
    fixture_->Window();
    SetUpServers();
    browser_->Play(quillet::testing::BrowserPlay::stayAway);
    QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton1"), Qt::LeftButton);
    QVERIFY(fixture_->Window().OAuthSend().Busy());
    const QString waiting = QStringLiteral("Войдите в открывшемся окне браузера");
    QCOMPARE(fixture_->Find<QLabel>("SendStatus")->text(), waiting);
    QCOMPARE(Status(), waiting);
    browser_->Join();
    Progress().findChild<QPushButton*>("CancelButton")->click();
    QVERIFY(!fixture_->Window().OAuthSend().Busy());
    QVERIFY(!Progress().isVisible());
    QCOMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QString());
    QCOMPARE(ErrorTexts(), QStringList());
    browser_->Play(quillet::testing::BrowserPlay::follow);
    QVERIFY(Send());
    QCOMPARE(ErrorTexts(), QStringList());
    QCOMPARE(browser_->opened.size(), std::size_t(2));
    QCOMPARE(smtp_->Letters(1).size(), std::size_t(1));
    QCOMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QStringLiteral("Письмо отправлено"));
  }

  void theServersTokenCommandGivesTheToken() {
    fixture_->Window();
    AiosmtpdOptions options;
    options.oauth = true;
    options.oauthTokens = {"tok-from-command"};
    smtp_ = std::make_unique<AiosmtpdServer>(options);
    fixture_->WriteFile(
        fixture_->ProgramPath("Quillet.ini"),
        "[OAUTH:127.0.0.1]\nTokenCommand=printf 'tok-from-command\\nsecond line\\n'\n");
    FillBoxes("127.0.0.1", smtp_->Port());
    QVERIFY(Send());
    QCOMPARE(ErrorTexts(), QStringList());
    QVERIFY(browser_->opened.empty());
    QCOMPARE(smtp_->Letters(1).size(), std::size_t(1));
    QCOMPARE(smtp_->Letters(1).front().login, kAccount.toStdString());

    // A command that fails stops the send before any connection.
    fixture_->WriteFile(fixture_->ProgramPath("Quillet.ini"),
                        "[OAUTH:127.0.0.1]\nTokenCommand=exit 3\n");
    QVERIFY(Send());
    QCOMPARE(ErrorTexts().size(), 1);
    QTest::qWait(300);
    QCOMPARE(smtp_->Letters(0).size(), std::size_t(1));
  }

  // The letter that goes is the one on screen at the press: the progress
  // window, modal, is up through the wait for the command's token, and keys
  // pressed at the window meanwhile never reach the editor.
  void theFormIsFrozenWhileTheTokenIsFetched() {
    const QString fifo = fixture_->WorkPath(QStringLiteral("token.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    fixture_->Window();
    SetUpCommand("cat '" + fifo.toStdString() + "'");
    auto* editor = fixture_->Find<QTextEdit>("RE1");
    editor->setPlainText(QStringLiteral("Как было при нажатии"));
    editor->moveCursor(QTextCursor::End);
    fixture_->Window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture_->Window()));
    editor->setFocus();
    QTest::keyClick(fixture_->Window().windowHandle(), Qt::Key_1);  // the keys do reach it
    QCOMPARE(editor->toPlainText(), QStringLiteral("Как было при нажатии1"));

    QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton1"), Qt::LeftButton);
    QVERIFY(Progress().isVisible());
    QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(&Progress()));
    QCOMPARE(Status(), QStringLiteral("Получение ключа входа OAuth от команды…"));
    QTest::keyClick(fixture_->Window().windowHandle(), Qt::Key_2);
    QCOMPARE(editor->toPlainText(), QStringLiteral("Как было при нажатии1"));

    // The command reads the token once it has opened the pipe.
    int pipe = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
          pipe = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
          return pipe >= 0;
        },
        kSendLimitMs));
    const std::string token = "tok-from-command\n";
    QCOMPARE(::write(pipe, token.data(), token.size()), ssize_t(token.size()));
    ::close(pipe);
    QVERIFY(QTest::qWaitFor([this] { return !fixture_->Window().OAuthSend().Busy(); },
                            kSendLimitMs));
    QVERIFY2(ErrorTexts().isEmpty(), qPrintable(ErrorTexts().join(u'\n')));
    QCOMPARE(smtp_->Letters(1).size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(smtp_->Letters(1).front().body).trimmed(),
             QStringLiteral("Как было при нажатии1"));
  }

  // Closing the window ends the command's whole process group at once, not
  // when the command would have ended.
  void closingTheWindowEndsARunningTokenCommand() {
    const QString pidFile = fixture_->WorkPath(QStringLiteral("sleeper.pid"));
    fixture_->Window();
    SetUpCommand("sleep 24 & echo $! > '" + pidFile.toStdString() + "'; wait; echo tok");
    QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(fixture_->ReadFile(pidFile).find('\n') != std::string::npos,
                             kSendLimitMs);
    const QString stat = QStringLiteral("/proc/%1/stat")
                             .arg(QString::fromStdString(fixture_->ReadFile(pidFile)).trimmed());
    const auto running = [&stat] {
      QFile file(stat);
      if (!file.open(QIODevice::ReadOnly)) return false;
      const QByteArray fields = file.readAll();
      return !fields.mid(fields.lastIndexOf(')') + 2).startsWith('Z');
    };
    QVERIFY(running());
    fixture_->Window().close();
    QTRY_VERIFY_WITH_TIMEOUT(!running(), 5000);
    QVERIFY(!fixture_->Window().OAuthSend().Busy());
    QCOMPARE(smtp_->Letters(0).size(), std::size_t(0));
  }

  // A sign-in in another account than the login box's sends nothing and
  // keeps nothing, and the box says which account signed in.
  void aSignInToAnotherAccountSendsAndKeepsNothing() {
    fixture_->Window();
    SetUpServers();
    browser_->Play(quillet::testing::BrowserPlay::otherUser);
    QVERIFY(Send());
    QCOMPARE(ErrorTexts().size(), 1);
    QVERIFY2(ErrorTexts().front().contains(QStringLiteral("mallory@example.org")),
             qPrintable(ErrorTexts().front()));
    QCOMPARE(oauth_->Count("code"), 1);
    QCOMPARE(smtp_->Letters(0).size(), std::size_t(0));
    QVERIFY(Settings().find("RefreshToken") == std::string::npos);
    QVERIFY(!Progress().isVisible());
  }

  void aProviderWithoutClientIdSaysWhereToRegisterOne() {
    for (const char* server : {"smtp.gmail.com", "smtp-mail.outlook.com", "smtp.office365.com"}) {
      const auto provider = quillet::OAuthSettingsFor(server, "/nonexistent/Quillet.ini").provider;
      if (provider && !provider->clientId.empty()) QSKIP("this build has a client ID compiled in");
    }
    fixture_->Window();
    const struct {
      QString server;
      QString provider;
    } cases[] = {{QStringLiteral("smtp.gmail.com"), QStringLiteral("Google")},
                 {QStringLiteral("SMTP-MAIL.outlook.com"), QStringLiteral("Microsoft")}};
    for (const auto& item : cases) {
      fixture_->Dialogs().errors.clear();
      // Port 9 of this machine: should anything try to connect, it fails here.
      FillBoxes(item.server, 9);
      QVERIFY(Send());
      QCOMPARE(ErrorTexts().size(), 1);
      const QString text = ErrorTexts().front();
      QVERIFY2(text.contains(item.provider) && text.contains(QStringLiteral("OAuth 2.0")) &&
                   text.contains(QStringLiteral("README")) &&
                   text.contains(QStringLiteral("ClientId")),
               qPrintable(text));
      QVERIFY(browser_->opened.empty());
    }
  }
};

QTEST_MAIN(OAuthSendTest)
#include "OAuthSendTest.moc"
