// Sending from the window with OAuth 2.0: a sign-in in the browser (played by
// the test) the first time, the kept refresh token afterwards, one refresh
// when the server refuses a token that looked valid, and a new sign-in asked
// for when the provider has revoked the refresh token. The SMTP server is
// aiosmtpd checking every token against the test authorization server.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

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
                            "\nScope=smtp\nClientId=" + OAuthServer::kClientId + "\n");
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
    QVERIFY2(ErrorTexts().front().contains(QStringLiteral("войдите в браузере заново")),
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

  void aSecondPressDuringTheSignInStartsItAfresh() {
    fixture_->Window();
    SetUpServers();
    browser_->Play(quillet::testing::BrowserPlay::stayAway);  // the tab closed unseen
    QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton1"), Qt::LeftButton);
    QVERIFY(fixture_->Window().OAuthSend().Busy());
    QCOMPARE(fixture_->Find<QLabel>("SendStatus")->text(),
             QStringLiteral("Войдите в открывшемся окне браузера"));
    browser_->Join();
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
