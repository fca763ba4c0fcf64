// The offer line: an address typed with the server box empty brings the
// server found for it, which fills the boxes only on «Заполнить»; the menu
// asks on demand; the answer's Sent copy server files the letters; closing
// the window ends a search at once. The search runs
// in quillet-send beside the test program; names other than the provider
// table's reach only loopback.

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "WindowTestSupport.h"
#include "app/window/SendRunner.h"
#include "app/window/SortedComboBox.h"
#include "support/AiosmtpdServer.h"
#include "support/DnsmasqServer.h"
#include "support/DovecotServer.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

using quillet::TSortedComboBox;
using quillet::testing::AiosmtpdServer;
using quillet::testing::DnsmasqServer;
using quillet::testing::ScriptedServer;
using quillet::testing::WindowFixture;

namespace {

constexpr int kSearchLimitMs = 20000;

}  // namespace

class ServerOfferTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> fixture_;

  QWidget* Offer() { return fixture_->Find<QWidget>("ServerOffer"); }
  QString OfferText() { return fixture_->Find<QLabel>("ServerOfferText")->text(); }

 private slots:
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

  // The window grows by the row below everything; nothing else moves, and
  // the boxes stay as typed until the user says yes.
  void anAddressBringsTheOfferAndNoMeansNothingChanges() {
    quillet::TMainForm& window = fixture_->Window();
    QVERIFY(!Offer()->isVisible());
    fixture_->Find<TSortedComboBox>("Combo2")->SetText(QStringLiteral("Иван <ivan@ya.ru>"));
    QTRY_VERIFY_WITH_TIMEOUT(Offer()->isVisible(), kSearchLimitMs);
    QVERIFY2(OfferText().contains(QStringLiteral("smtp.yandex.ru:465, implicit TLS, логин ivan@ya.ru")),
             qPrintable(OfferText()));
    QVERIFY2(OfferText().contains(QStringLiteral("from the provider table")), qPrintable(OfferText()));
    QCOMPARE(window.size(), QSize(425, 499 + Offer()->height()));
    QCOMPARE(Offer()->geometry().top(), 499);
    QCOMPARE(fixture_->Find<QToolButton>("SpeedButton1")->geometry(), QRect(8, 464, 353, 25));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QString());
    QCOMPARE(fixture_->Find<QLineEdit>("Edit4")->text(), QString());

    QTest::mouseClick(fixture_->Find<QPushButton>("ServerOfferDecline"), Qt::LeftButton);
    QVERIFY(!Offer()->isVisible());
    QCOMPARE(window.size(), QSize(425, 499));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QString());
  }

  void fillTakesServerPortAndLogin() {
    fixture_->Window();
    fixture_->Find<QLineEdit>("Edit4")->setText(QStringLiteral("petr@inbox.ru"));
    QTRY_VERIFY_WITH_TIMEOUT(Offer()->isVisible(), kSearchLimitMs);
    QTest::mouseClick(fixture_->Find<QPushButton>("ServerOfferFill"), Qt::LeftButton);
    QVERIFY(!Offer()->isVisible());
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QStringLiteral("smtp.mail.ru"));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit6")->text(), QStringLiteral("465"));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit4")->text(), QStringLiteral("petr@inbox.ru"));
  }

  // Over a typed server only the menu asks; the typed server stays until «Заполнить».
  void theMenuAsksOnDemand() {
    fixture_->Window();
    fixture_->Find<QLineEdit>("Edit3")->setText(QStringLiteral("mail.example.org"));
    fixture_->Find<TSortedComboBox>("Combo2")->SetText(QStringLiteral("ivan@yandex.ru"));
    fixture_->Find<QAction>("FindServerItem")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Offer()->isVisible(), kSearchLimitMs);
    QVERIFY2(OfferText().contains(QStringLiteral("smtp.yandex.ru")), qPrintable(OfferText()));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QStringLiteral("mail.example.org"));
    QTest::mouseClick(fixture_->Find<QPushButton>("ServerOfferFill"), Qt::LeftButton);
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QStringLiteral("smtp.yandex.ru"));
  }

  // The answer's Sent copy server (an _imaps._tcp record here) files the
  // letters sent through its SMTP server, Quillet.ini saying nothing of it.
  void theSentCopyGoesWhereTheAnswerSays() {
    const quillet::testing::ScopedEnvironment trust(
        "SSL_CERT_FILE", quillet::testing::SharedTestCertificates().AuthorityFile());
    quillet::testing::DovecotOptions imapOptions;
    imapOptions.user = "quillet";
    imapOptions.password = "s3cret";
    std::unique_ptr<quillet::testing::DovecotServer> imap;
    try {
      imap = std::make_unique<quillet::testing::DovecotServer>(imapOptions);
    } catch (const quillet::testing::DovecotUnavailable& reason) {
      QSKIP(reason.what());
    }
    AiosmtpdServer smtp;
    DnsmasqServer dns({"--srv-host=_submission._tcp.srv.test,localhost," + std::to_string(smtp.Port()),
                       "--srv-host=_imaps._tcp.srv.test,localhost," + std::to_string(imap->ImapsPort())});
    const quillet::testing::ScopedEnvironment dnsServers("QUILLET_DISCOVERY_DNS", dns.Servers());
    fixture_->Window();
    fixture_->Find<TSortedComboBox>("Combo2")->SetText(QStringLiteral("Sender <quillet@srv.test>"));
    QTRY_VERIFY_WITH_TIMEOUT(Offer()->isVisible(), kSearchLimitMs);
    QVERIFY2(OfferText().contains(QStringLiteral("from DNS (RFC 6186)")), qPrintable(OfferText()));
    QTest::mouseClick(fixture_->Find<QPushButton>("ServerOfferFill"), Qt::LeftButton);
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QStringLiteral("localhost"));
    fixture_->Find<QLineEdit>("Edit4")->setText(QStringLiteral("quillet"));
    fixture_->Find<QLineEdit>("Edit5")->setText(QStringLiteral("s3cret"));
    fixture_->Find<TSortedComboBox>("Combo3")->SetText(QStringLiteral("to@example.org"));
    fixture_->Find<QTextEdit>("RE1")->setPlainText(QStringLiteral("Письмо"));
    QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton1"), Qt::LeftButton);
    quillet::TSendRunner& runner = fixture_->Window().SendRunner();
    QVERIFY(QTest::qWaitFor([&runner] { return !runner.Busy(); }, 30000));
    QTRY_COMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QStringLiteral("Письмо отправлено"));
    QCOMPARE(fixture_->Find<QLabel>("SentCopyStatus")->text(), QString());
    const auto stored = imap->Messages();
    QCOMPARE(stored.size(), std::size_t(1));
    QCOMPARE(stored[0].data, smtp.Letters(1).at(0).data);
  }

  // The guess meets a server that never answers; closing does not wait for it.
  void closingEndsTheSearchAtOnce() {
    DnsmasqServer dns({});
    ScriptedServer deaf("DEAF 20000\n", std::chrono::seconds(30));
    qputenv("QUILLET_DISCOVERY_DNS", dns.Servers().c_str());
    qputenv("QUILLET_DISCOVERY_CONNECT_TO", ("::127.0.0.1:" + std::to_string(deaf.Port())).c_str());
    quillet::TMainForm& window = fixture_->Window();
    fixture_->Find<TSortedComboBox>("Combo2")->SetText(QStringLiteral("ivan@slow.test"));
    fixture_->Find<QAction>("FindServerItem")->trigger();
    QElapsedTimer closing;
    closing.start();
    window.close();
    QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
    qunsetenv("QUILLET_DISCOVERY_DNS");
    qunsetenv("QUILLET_DISCOVERY_CONNECT_TO");
  }
};

QTEST_MAIN(ServerOfferTest)
#include "ServerOfferTest.moc"
