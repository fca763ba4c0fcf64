// A letter sent from the window is filed: its copy in the Sent folder of a
// real IMAP server and its entry in sent.mbox beside the settings; a copy that
// fails is said beside «Письмо отправлено», which stays.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <chrono>

#include "WindowTestSupport.h"
#include "app/window/SendRunner.h"
#include "app/window/SortedComboBox.h"
#include "support/AiosmtpdServer.h"
#include "support/DovecotServer.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

using quillet::TSortedComboBox;
using quillet::testing::AiosmtpdServer;
using quillet::testing::WindowFixture;

// Qt Test case for filing sent letters: each slot gets a new WindowFixture from init, sends one
// letter through a local SMTP server with SendThrough, then checks the SendStatus and
// SentCopyStatus labels, sent.mbox and any IMAP copy.
class SentCopyTest : public QObject {
  Q_OBJECT

 private:
  // Made anew in init and dropped in cleanup, so each test slot starts from a new fixture and its
  // own window.
  std::unique_ptr<WindowFixture> fixture_;

  void SendThrough(uint16_t port, const std::string& sentCopySetting) {
    fixture_->WriteFile(fixture_->ProgramPath("Quillet.ini"),
                        "[SENTCOPY]\n127.0.0.1=" + sentCopySetting + "\n");
    fixture_->Window();
    fixture_->Find<QLineEdit>("Edit3")->setText("127.0.0.1");
    fixture_->Find<QLineEdit>("Edit6")->setText(QString::number(port));
    fixture_->Find<QLineEdit>("Edit4")->setText("quillet");
    fixture_->Find<QLineEdit>("Edit5")->setText("s3cret");
    fixture_->Find<TSortedComboBox>("Combo2")->SetText("Sender <from@example.org>");
    fixture_->Find<TSortedComboBox>("Combo3")->SetText("to@example.org");
    fixture_->Find<TSortedComboBox>("Combo4")->SetText("Тема");
    // The body starts with ">From", so the sent.mbox record is expected to hold it quoted once
    // more as ">>From".
    fixture_->Find<QTextEdit>("RE1")->setPlainText(">From the window\n");
    QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton1"), Qt::LeftButton);
  }
  // Waits up to 30 s only for the runner to stop being busy; unlike the wait in SendTest, it does
  // not check that the progress window is hidden.
  bool WaitForSendEnd() {
    quillet::TSendRunner& runner = fixture_->Window().SendRunner();
    return QTest::qWaitFor([&runner] { return !runner.Busy(); }, 30000);
  }

 private slots:
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

  void aFailedCopyIsSaidBesideTheSentLetter() {
    AiosmtpdServer server;
    // An imaps address on a loopback port where nothing listens, so the SMTP send succeeds while
    // the copy fails.
    const std::string url =
        "imaps://127.0.0.1:" + std::to_string(quillet::testing::UnusedLoopbackPort());
    SendThrough(server.Port(), url);
    QVERIFY(WaitForSendEnd());
    QCOMPARE(server.Letters(1).size(), std::size_t(1));
    // QTRY_COMPARE keeps retrying until the label shows the text, rather than reading it once when
    // the runner stops being busy.
    QTRY_COMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QStringLiteral("Письмо отправлено"));
    auto* copyStatus = fixture_->Find<QLabel>("SentCopyStatus");
    QVERIFY2(copyStatus->text().startsWith(QStringLiteral("Копия не сохранена в «Отправленные»: ") +
                                           QString::fromStdString(url)),
             qPrintable(copyStatus->text()));
    // The reason is read whole in a line of its own, the window taller by it.
    QVERIFY(quillet::testing::ShowsWhole(*copyStatus));
    // 499 is the height the window returns to once the copy label is hidden, as the end of this
    // test checks, so the growth equals the label's height exactly.
    QCOMPARE(fixture_->Window().height(), 499 + copyStatus->height());
    QVERIFY(fixture_->Dialogs().errors.empty());
    // The record has the letter all the same.
    const std::string record = fixture_->ReadFile(fixture_->ProgramPath("sent.mbox"));
    QVERIFY2(record.rfind("From from@example.org ", 0) == 0, record.c_str());
    QVERIFY(record.find("\n>>From the window\n") != std::string::npos);

    // Changing the editor's text is expected to clear and hide the copy status and shrink the
    // window back to 425 by 499.
    fixture_->Find<QTextEdit>("RE1")->setPlainText("the next letter");
    QCOMPARE(copyStatus->text(), QString());
    QVERIFY(copyStatus->isHidden());
    QCOMPARE(fixture_->Window().size(), QSize(425, 499));
  }

  // A journal the program did not write is set aside, and the window says so
  // under the sent letter; the record keeps what it held.
  void aForeignJournalIsSaidAndTheRecordKept() {
    AiosmtpdServer server;
    const auto record = fixture_->ProgramPath("sent.mbox");
    // An earlier letter in the record and a sent.mbox.pending file holding "0\n" set up a journal
    // the program did not write.
    const std::string earlier = "From a@example.org Thu Jan  1 00:00:00 2026\nearlier letter\n\n";
    fixture_->WriteFile(record, earlier);
    fixture_->WriteFile(fixture_->ProgramPath("sent.mbox.pending"), "0\n");
    SendThrough(server.Port(), "0");
    QVERIFY(WaitForSendEnd());
    QCOMPARE(server.Letters(1).size(), std::size_t(1));
    QTRY_COMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QStringLiteral("Письмо отправлено"));
    auto* copyStatus = fixture_->Find<QLabel>("SentCopyStatus");
    QVERIFY2(copyStatus->text().contains(QStringLiteral("Письмо записано в sent.mbox, но: ")),
             qPrintable(copyStatus->text()));
    QVERIFY(quillet::testing::ShowsWhole(*copyStatus));
    // rfind(earlier, 0) == 0 checks that the record still begins with the earlier letter.
    QVERIFY(fixture_->ReadFile(record).rfind(earlier, 0) == 0);
  }

  void theCopyLandsInTheSentFolder() {
    // SSL_CERT_FILE points at the test authority for as long as trust lives, so the imaps
    // connection can check Dovecot's certificate.
    const quillet::testing::ScopedEnvironment trust(
        "SSL_CERT_FILE", quillet::testing::SharedTestCertificates().AuthorityFile());
    AiosmtpdServer server;
    quillet::testing::DovecotOptions options;
    options.user = "quillet";
    options.password = "s3cret";
    std::unique_ptr<quillet::testing::DovecotServer> imap;
    // If Dovecot cannot be started, the test is skipped with its reason instead of failing.
    try {
      imap = std::make_unique<quillet::testing::DovecotServer>(options);
    } catch (const quillet::testing::DovecotUnavailable& reason) {
      QSKIP(reason.what());
    }
    SendThrough(server.Port(), "imaps://127.0.0.1:" + std::to_string(imap->ImapsPort()));
    QVERIFY(WaitForSendEnd());
    QTRY_COMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QStringLiteral("Письмо отправлено"));
    QCOMPARE(fixture_->Find<QLabel>("SentCopyStatus")->text(), QString());
    const auto stored = imap->Messages();
    QCOMPARE(stored.size(), std::size_t(1));
    // The stored copy must match, byte for byte, the data the SMTP server received.
    QCOMPARE(stored[0].data, server.Letters(1).at(0).data);
  }

  // Cancel while the copy waits for a silent IMAP server ends the wait; the
  // letter was delivered and is reported so.
  void cancelDuringTheCopyKeepsTheLetterSent() {
    AiosmtpdServer server;
    // A listener that accepts connections but never answers, so the copy stays waiting.
    const quillet::testing::SilentListener silent;
    SendThrough(server.Port(), "imaps://127.0.0.1:" + std::to_string(silent.Port()));
    quillet::TSendProgress& progress = fixture_->Window().SendRunner().Progress();
    // Cancel is pressed only once the status shows the copy stage, so it stops the copy and not
    // the SMTP conversation.
    QTRY_COMPARE(progress.findChild<QLabel*>("StatusLabel")->text(),
                 QStringLiteral("Saving a copy in the Sent folder."));
    const auto started = std::chrono::steady_clock::now();
    progress.findChild<QPushButton*>("CancelButton")->click();
    QVERIFY(WaitForSendEnd());
    // The cancel must end the wait within 10 s, not after some read limit.
    QVERIFY(std::chrono::steady_clock::now() - started < std::chrono::seconds(10));
    QCOMPARE(server.Letters(1).size(), std::size_t(1));
    QTRY_COMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QStringLiteral("Письмо отправлено"));
    // The copy is reported as cancelled beside the sent status, and no error box appears.
    QVERIFY(fixture_->Find<QLabel>("SentCopyStatus")->text().endsWith(QStringLiteral("cancelled")));
    QVERIFY(fixture_->Dialogs().errors.empty());
  }
};

// QTEST_MAIN supplies main with an application object, and the .moc include builds the meta-object
// code for this file's Q_OBJECT class.
QTEST_MAIN(SentCopyTest)
#include "SentCopyTest.moc"
