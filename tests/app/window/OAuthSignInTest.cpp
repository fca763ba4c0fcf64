// The browser sign-in, with this test playing the browser: it follows the
// authorization server's redirect to the window's loopback listener, or
// sends one with another state first, or is denied, or never comes back; or
// another local user signs in to an account of their own with the address
// read from the browser's command line.

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <optional>
#include <thread>

#include "OAuthBrowser.h"
#include "app/ErrorAdvice.h"
#include "app/oauth/OAuthErrors.h"
#include "app/window/LoopbackRedirect.h"
#include "app/window/OAuthSignIn.h"
#include "app/window/OAuthTokenClient.h"
#include "support/LoopbackHttp.h"
#include "support/OAuthServer.h"
#include "support/TestCertificates.h"

using quillet::EQlOAuthSignInFailed;
using quillet::OAuthProvider;
using quillet::TLoopbackRedirect;
using quillet::TOAuthSignIn;
using quillet::TOAuthTokenClient;
using quillet::TokenAnswer;
using quillet::testing::BrowserPlay;
using quillet::testing::HttpAnswer;
using quillet::testing::LoopbackHttp;
using quillet::testing::OAuthBrowser;
using quillet::testing::OAuthServer;

namespace {

constexpr int kSignInLimitMs = 20000;

// Local addresses ("0100007F" is 127.0.0.1) of the sockets listening at the
// port, from the kernel's tables.
QStringList ListeningAddresses(quint16 port) {
  QStringList addresses;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      if (fields.size() < 4 || fields[3] != "0A") continue;  // LISTEN
      const QList<QByteArray> local = fields[1].split(':');
      if (local.size() == 2 && local[1].toUShort(nullptr, 16) == port) {
        addresses << QString::fromLatin1(local[0]);
      }
    }
  }
  return addresses;
}

struct Outcome {
  std::exception_ptr failure;
  TokenAnswer answer;
};

// The failure as the error box shows it: the advice, an empty line, the message.
std::string MessageOf(const std::exception_ptr& failure) {
  if (!failure) return "no failure";
  try {
    std::rethrow_exception(failure);
  } catch (const EQlOAuthSignInFailed& refused) {
    return quillet::ErrorAdvice(refused) + "\n\n" + refused.Message();
  } catch (const std::exception& other) {
    return std::string("unexpected: ") + other.what();
  }
}

}  // namespace

class OAuthSignInTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<OAuthServer> server_;
  std::unique_ptr<OAuthBrowser> browser_;

  OAuthProvider Provider() const {
    return {"127.0.0.1",
            server_->Url("/authorize"),
            server_->Url("/token"),
            "smtp offline_access openid email",
            OAuthServer::kClientId,
            "",
            false};
  }

  Outcome SignIn(BrowserPlay play) { return SignIn(play, Provider()); }
  Outcome SignIn(BrowserPlay play, OAuthProvider provider) {
    browser_->Play(play);
    TOAuthTokenClient tokens;
    std::optional<Outcome> outcome;
    TOAuthSignIn signIn(provider, "anna@example.org", tokens,
                        [&outcome](std::exception_ptr failure, TokenAnswer answer) {
                          outcome = Outcome{failure, std::move(answer)};
                        });
    signIn.Start();
    const bool ended = QTest::qWaitFor([&outcome] { return outcome.has_value(); }, kSignInLimitMs);
    browser_->Join();
    if (!ended) return {std::make_exception_ptr(std::runtime_error("no end")), {}};
    return *outcome;
  }

 private slots:
  void init() {
    server_ = std::make_unique<OAuthServer>();
    browser_ = std::make_unique<OAuthBrowser>();
  }
  void cleanup() {
    TLoopbackRedirect::SetTimeLimit(std::chrono::milliseconds(0));
    browser_.reset();
    server_.reset();
  }

  void theBrowsersRedirectGivesTokensAndClosesTheListener() {
    const Outcome outcome = SignIn(BrowserPlay::follow);
    QVERIFY2(!outcome.failure, MessageOf(outcome.failure).c_str());
    QVERIFY(outcome.answer.accessToken.rfind("at-", 0) == 0);
    QVERIFY(outcome.answer.refreshToken.rfind("rt-", 0) == 0);
    QCOMPARE(outcome.answer.expiresInSeconds, int64_t(3600));
    QCOMPARE(server_->Count("code"), 1);

    QCOMPARE(browser_->opened.size(), std::size_t(1));
    const std::string& opened = browser_->opened.front();
    QVERIFY(opened.rfind(server_->Url("/authorize?"), 0) == 0);
    QVERIFY(opened.find("&code_challenge_method=S256") != std::string::npos);
    QVERIFY(opened.find("&login_hint=anna%40example.org") != std::string::npos);
    QVERIFY(opened.find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A") != std::string::npos);
    // Another path changes nothing; the redirect gets the Russian page.
    QCOMPARE(browser_->stray.status, 404);
    QCOMPARE(browser_->page.status, 200);
    QVERIFY(QString::fromStdString(browser_->page.body).contains(QStringLiteral("Вход выполнен")));
    // One redirect, and the listener is gone.
    QCOMPARE(LoopbackHttp(browser_->redirectedTo, {}, std::chrono::seconds(2)).status, 0);
  }

  void theListenerBindsTheLoopbackAddressOnly() {
    TLoopbackRedirect listener(QStringLiteral("s"), [](const QString&) { return QString(); });
    QVERIFY(listener.Listen());
    const QString uri = listener.RedirectUri();
    QVERIFY(uri.startsWith(QStringLiteral("http://127.0.0.1:")) && uri.endsWith('/'));
    const quint16 port = uri.mid(17).chopped(1).toUShort();
    QCOMPARE(ListeningAddresses(port), QStringList{QStringLiteral("0100007F")});
  }

  // Anyone on this machine can reach the listener: a request with another
  // state is refused and changes nothing, and the real redirect still comes.
  void aRedirectWithAnotherStateIsRefusedAndTheRealOneStillSignsIn() {
    const Outcome outcome = SignIn(BrowserPlay::changeState);
    QVERIFY2(!outcome.failure, MessageOf(outcome.failure).c_str());
    QCOMPARE(browser_->wrongState.status, 400);
    QCOMPARE(browser_->page.status, 200);
    QVERIFY(QString::fromStdString(browser_->page.body).contains(QStringLiteral("Вход выполнен")));
    QCOMPARE(server_->Count("code"), 1);
  }

  // The other user's code is bound to this sign-in's state and challenge, so
  // it is exchanged; the ID token then names their account, and the tokens go.
  void aSignInToAnotherAccountIsRefused() {
    const Outcome outcome = SignIn(BrowserPlay::otherUser);
    QCOMPARE(QString::fromStdString(browser_->otherUserStatus).trimmed(), QStringLiteral("200"));
    QCOMPARE(server_->Count("code"), 1);
    QVERIFY(outcome.failure);
    const std::string message = MessageOf(outcome.failure);
    QVERIFY2(message.find("account mallory@example.org") != std::string::npos &&
                 message.find("anna@example.org") != std::string::npos,
             message.c_str());
    try {
      std::rethrow_exception(outcome.failure);
    } catch (const quillet::EQlOAuthWrongAccount&) {
    } catch (...) {
      QFAIL("not the wrong account's error");
    }
    QVERIFY(outcome.answer.accessToken.empty() && outcome.answer.refreshToken.empty());
  }

  // Without "openid" in the scope the test server names no account: no
  // tokens, and the message says what to add.
  void aSignInThatNamesNoAccountIsRefused() {
    OAuthProvider provider = Provider();
    provider.scope = "smtp offline_access";
    const Outcome outcome = SignIn(BrowserPlay::follow, provider);
    QVERIFY(outcome.failure);
    QVERIFY2(MessageOf(outcome.failure).find("openid email") != std::string::npos,
             MessageOf(outcome.failure).c_str());
    QVERIFY(outcome.answer.accessToken.empty());
  }

  // Strays with a wrong state or none get 400; a flood of idle connections
  // holds no more than the limit of descriptors, and once it goes the
  // redirect that queued behind it is served.
  void straysAndFloodsLeaveTheListenerWaiting() {
    QString query;
    TLoopbackRedirect listener(QStringLiteral("s3cret"), [&query](const QString& got) {
      query = got;
      return QStringLiteral("ok");
    });
    QVERIFY(listener.Listen());
    const std::string base = listener.RedirectUri().toStdString();
    std::optional<std::pair<int, int>> strays;
    std::thread strayer([&] {
      strays = {LoopbackHttp(base + "?code=c&state=other").status,
                LoopbackHttp(base + "?code=c").status};
    });
    QVERIFY(QTest::qWaitFor([&strays] { return strays.has_value(); }, kSignInLimitMs));
    strayer.join();
    QCOMPARE(*strays, std::make_pair(400, 400));
    QVERIFY(query.isEmpty());

    std::vector<std::unique_ptr<QTcpSocket>> flood;
    const quint16 port = listener.RedirectUri().mid(17).chopped(1).toUShort();
    for (int i = 0; i < 4 * TLoopbackRedirect::kMaxConnections; ++i) {
      flood.push_back(std::make_unique<QTcpSocket>());
      flood.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    QTRY_COMPARE_WITH_TIMEOUT(listener.Connections(), TLoopbackRedirect::kMaxConnections, kSignInLimitMs);
    for (const auto& socket : flood) QVERIFY(socket->waitForConnected(kSignInLimitMs));
    QCoreApplication::processEvents();
    QCOMPARE(listener.Connections(), TLoopbackRedirect::kMaxConnections);

    std::optional<int> real;
    std::thread redirect([&] { real = LoopbackHttp(base + "?state=s3cret&code=c").status; });
    flood.clear();
    QVERIFY(QTest::qWaitFor([&real] { return real.has_value(); }, kSignInLimitMs));
    redirect.join();
    QCOMPARE(*real, 200);
    QCOMPARE(query, QStringLiteral("state=s3cret&code=c"));
  }

  void aUserWhoDeniesGetsWhatToDoNext() {
    QVERIFY(server_->Control("deny"));
    const Outcome outcome = SignIn(BrowserPlay::follow);
    QVERIFY(outcome.failure);
    const std::string message = MessageOf(outcome.failure);
    QVERIFY2(message.find("не дано разрешение") != std::string::npos, message.c_str());
    QVERIFY(message.find("Отправить письмо") != std::string::npos);
    QVERIFY(message.find("access_denied") != std::string::npos);
    QCOMPARE(server_->Count("code"), 0);
    // The browser's page says the same as the error box.
    const QString page = QString::fromStdString(browser_->page.body);
    QVERIFY2(page.contains(QStringLiteral("Вход не выполнен. Вход отменён:")) &&
                 page.contains(QStringLiteral("(access_denied).")),
             qPrintable(page));
  }

  void aSignInNeverFinishedEndsWhenItsTimeRunsOut() {
    TLoopbackRedirect::SetTimeLimit(std::chrono::milliseconds(300));
    const Outcome outcome = SignIn(BrowserPlay::stayAway);
    QVERIFY(outcome.failure);
    QVERIFY2(MessageOf(outcome.failure).find("within 3 minutes") != std::string::npos,
             MessageOf(outcome.failure).c_str());
    // The redirect the user might still make finds nobody listening.
    const std::string opened = browser_->opened.at(0);
    const auto from = opened.find("redirect_uri=") + 13;
    std::string redirect = opened.substr(from, opened.find('&', from) - from);
    redirect = QUrl::fromPercentEncoding(QByteArray::fromStdString(redirect)).toStdString();
    QCOMPARE(LoopbackHttp(redirect + "?code=c&state=s", {}, std::chrono::seconds(2)).status, 0);
  }

  // The token endpoint's certificate is checked: signed by an authority the
  // program trusts, the server's own answer comes back (here: the refresh
  // token is unknown); signed by a stranger, nothing is asked at all.
  void tokenRequestsCheckTheServersCertificate() {
    const auto& certificates = quillet::testing::SharedTestCertificates();
    const quillet::testing::ScopedEnvironment trust("SSL_CERT_FILE", certificates.AuthorityFile());
    const struct {
      quillet::testing::CertificateFiles files;
      bool trusted;
    } cases[] = {{certificates.Localhost(), true}, {certificates.UnknownAuthority(), false}};
    for (const auto& item : cases) {
      const OAuthServer server(item.files.certificate, item.files.key);
      TOAuthTokenClient tokens;
      std::optional<Outcome> outcome;
      tokens.Request(server.Url("/token"), quillet::TokenGrant::refreshToken,
                     "grant_type=refresh_token&refresh_token=unknown&client_id=quillet-tests",
                     [&outcome](std::exception_ptr failure, TokenAnswer answer) {
                       outcome = Outcome{failure, std::move(answer)};
                     });
      QVERIFY(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, kSignInLimitMs));
      const std::string message = MessageOf(outcome->failure);
      const bool signInAgain = message.find("invalid_grant") != std::string::npos;
      QVERIFY2(signInAgain == item.trusted, message.c_str());
      if (!item.trusted) {
        QVERIFY2(message.find("Сервер входа недоступен") != std::string::npos &&
                     message.find("cannot be reached") != std::string::npos,
                 message.c_str());
      }
    }
  }

  void aTokenEndpointOverPlainHttpElsewhereIsNeverAsked() {
    OAuthProvider provider = Provider();
    provider.tokenEndpoint = "http://192.0.2.1/token";
    TOAuthTokenClient tokens;
    std::optional<Outcome> outcome;
    TOAuthSignIn signIn(provider, "", tokens,
                        [&outcome](std::exception_ptr failure, TokenAnswer answer) {
                          outcome = Outcome{failure, std::move(answer)};
                        });
    signIn.Start();
    QVERIFY(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, kSignInLimitMs));
    QVERIFY(MessageOf(outcome->failure).find("https://") != std::string::npos);
    QVERIFY(browser_->opened.empty());  // no browser either
  }
};

QTEST_MAIN(OAuthSignInTest)
#include "OAuthSignInTest.moc"
