// The letter being written survives a killed process and a plain close, and
// goes once it has been sent.

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <signal.h>

#include "WindowTestSupport.h"
#include "app/window/DraftRecorder.h"
#include "app/window/SendRunner.h"
#include "app/window/SortedComboBox.h"
#include "support/AiosmtpdServer.h"

using quillet::TSortedComboBox;
using quillet::testing::AiosmtpdServer;
using quillet::testing::WindowFixture;

namespace {

// The restored editor must equal this text exactly: the child types the Cyrillic word key by key
// and pastes the rest, so the draft has to keep an em dash, ideographs, a character outside the
// Basic Multilingual Plane and a newline.
const QString kLetter = QStringLiteral("Привет — 你好 😀\nвторая строка");
// The longest time the draft file is polled for, both after the child reports "typed" and before
// it is killed.
constexpr int kDraftWaitMs = 15000;

}  // namespace

class DraftTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> fixture_;

  // The draft sits in the program folder, the same folder handed to the child as its only
  // argument, so the child writes the draft and this process's window reads it.
  QString DraftPath() const { return fixture_->ProgramPath(QStringLiteral("Quillet.draft")); }
  QTextEdit* Editor() { return fixture_->Find<QTextEdit>("RE1"); }

 private slots:
  // Each test function gets a new fixture, and cleanup drops it, so no window carries over from
  // one test to the next.
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

  void letterComesBackAfterTheProcessIsKilled() {
    // The child is the draft_window_child program; it prints "typed" only after every field holds
    // its text, so reading that line is the signal to start polling for the draft.
    QProcess child;
    child.setProgram(QStringLiteral(QUILLET_DRAFT_CHILD));
    child.setArguments({fixture_->ProgramPath(QString())});
    child.start();
    QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
    QVERIFY(child.waitForReadyRead(20000));
    QCOMPARE(child.readLine().trimmed(), QByteArray("typed"));
    // Saved a few seconds after the last keystroke, with no close.
    QTRY_VERIFY_WITH_TIMEOUT(fixture_->ReadFile(DraftPath()).find("вторая строка") != std::string::npos,
                             kDraftWaitMs);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // SIGKILL gives the child no chance to run its close, so CrashExit here shows that nothing on
    // the close path ran.
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // With no settings file written, the server name, recipient and letter checked below can only
    // come back from the draft.
    QCOMPARE(fixture_->ReadFile(fixture_->ProgramPath("Quillet.ini")), std::string("<missing>"));

    // The window built here starts over the program folder the child wrote to, and its start reads
    // the draft back in.
    fixture_->Window();
    QCOMPARE(Editor()->toPlainText(), kLetter);
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QStringLiteral("smtp.example.ru"));
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo3")->Text(), QStringLiteral("Пётр <petr@example.ru>"));
    // The child never typed a port, so the port field shows its default, 25.
    QCOMPARE(fixture_->Find<QLineEdit>("Edit6")->text(), QStringLiteral("25"));
  }

  // A plain close keeps an unsent letter for the next start; a send that
  // went through discards it, and the start after shows an empty editor.
  void draftIsKeptUntilTheLetterIsSent() {
    // A local SMTP server; the port it listens on is typed into the port field further down, so
    // the send goes to it.
    AiosmtpdServer server;
    fixture_->Window();
    Editor()->setPlainText(kLetter);
    // A password is typed before the close so the draft can be searched for it.
    fixture_->Find<QLineEdit>("Edit5")->setText("s3cret");
    fixture_->Window().close();
    QVERIFY(!fixture_->Window().isVisible());
    const std::string draft = fixture_->ReadFile(DraftPath());
    QVERIFY(draft.find(kLetter.toStdString()) != std::string::npos);
    QVERIFY2(draft.find("s3cret") == std::string::npos, "the password stays out of the draft");
    // The draft must carry no group or other read bit, so only its owner can read it.
    QCOMPARE(QFile::permissions(DraftPath()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // The first window ends here; the editor looked up next must hold the letter again, read back
    // from the draft that the close kept.
    fixture_->CloseWindow();
    QCOMPARE(Editor()->toPlainText(), kLetter);
    fixture_->Find<QLineEdit>("Edit3")->setText("127.0.0.1");
    fixture_->Find<QLineEdit>("Edit6")->setText(QString::number(server.Port()));
    fixture_->Find<QLineEdit>("Edit4")->setText("quillet");
    fixture_->Find<TSortedComboBox>("Combo2")->SetText("from@example.org");
    fixture_->Find<TSortedComboBox>("Combo3")->SetText("to@example.org");
    // The send runs in the background: the test waits up to 30 s for the runner to stop being
    // busy, then polls the status label for the success text.
    QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton1"), Qt::LeftButton);
    quillet::TSendRunner& runner = fixture_->Window().SendRunner();
    QVERIFY(QTest::qWaitFor([&runner] { return !runner.Busy(); }, 30000));
    QTRY_COMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QStringLiteral("Письмо отправлено"));
    // Exactly one letter reached the server.
    QCOMPARE(server.Letters(1).size(), std::size_t(1));
    // The draft is gone right after the successful send, before any close.
    QVERIFY(!QFile::exists(DraftPath()));

    // A close after the send writes no new draft.
    fixture_->Window().close();
    QVERIFY(!QFile::exists(DraftPath()));
    fixture_->CloseWindow();
    // The next start finds an empty editor, while the recipient still comes back from the
    // settings, so only the draft was discarded.
    QCOMPARE(Editor()->toPlainText(), QString());
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo3")->Text(), QStringLiteral("to@example.org"));
  }
};

QTEST_MAIN(DraftTest)
#include "DraftTest.moc"
