// Sending from the window: the letter goes out on a worker while a progress
// window shows the conversation; failures reach the error box, a cancel ends
// the conversation at once and shows nothing.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <unistd.h>

#include "WindowTestSupport.h"
#include "app/window/SendRunner.h"
#include "app/window/SortedComboBox.h"
#include "platform/Errors.h"
#include "platform/MachineName.h"
#include "platform/SystemLocale.h"
#include "smtp/HelloName.h"
#include "support/AiosmtpdServer.h"
#include "support/ScriptedServer.h"

using quillet::TSortedComboBox;
using quillet::testing::AiosmtpdOptions;
using quillet::testing::AiosmtpdServer;
using quillet::testing::ReceivedLetter;
using quillet::testing::ScriptedServer;
using quillet::testing::WindowFixture;

namespace {

constexpr int kSendLimitMs = 30000;

const QString kParagraph = QStringLiteral(
    "This paragraph is long enough that the letter editor has to wrap it onto several lines, "
    "and each of those displayed lines goes out as a line of its own, just as the user sees "
    "them on the screen before pressing the send button.");

// The text a format=flowed body carries (RFC 3676 section 4): a line ending
// in a blank (a soft break) joins the next, a space-stuffed line loses its
// first blank; "-- " stays a line of its own.
std::string Unflowed(const std::string& body) {
  std::string text;
  for (std::string line : quillet::SplitLines(body)) {
    if (!line.empty() && line.front() == ' ') line.erase(0, 1);
    text += line;
    if (line.empty() || line.back() != ' ' || line == "-- ") text += '\n';
  }
  return text;
}

// True when one line of the decoded body holds the whole text.
bool SomeLineHolds(const std::string& body, const std::string& text) {
  for (const std::string& line : quillet::SplitLines(body)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

class SendTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> fixture_;

  void FillBoxes(uint16_t port, const QString& password = QStringLiteral("s3cret")) {
    fixture_->Find<QLineEdit>("Edit3")->setText("127.0.0.1");
    fixture_->Find<QLineEdit>("Edit6")->setText(QString::number(port));
    fixture_->Find<QLineEdit>("Edit4")->setText("quillet");
    fixture_->Find<QLineEdit>("Edit5")->setText(password);
    fixture_->Find<TSortedComboBox>("Combo2")->SetText("Sender <from@example.org>");
    fixture_->Find<TSortedComboBox>("Combo3")->SetText("to@example.org");
    fixture_->Find<TSortedComboBox>("Combo4")->SetText("Тема письма");
  }
  void Send() { QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton1"), Qt::LeftButton); }
  // True when the send started by the last press has ended.
  bool WaitForSendEnd() {
    quillet::TSendRunner& runner = fixture_->Window().SendRunner();
    return QTest::qWaitFor([&runner] { return !runner.Busy(); }, kSendLimitMs) &&
           !runner.Progress().isVisible();
  }
  QString TraceText() {
    const quillet::TSendProgress& progress = fixture_->Window().SendRunner().Progress();
    return progress.findChild<QPlainTextEdit*>("TraceView")->toPlainText();
  }
  // Sends the editor's text and subject to a fresh aiosmtpd; true when it received one letter.
  bool SendToAiosmtpd(const QString& text, const QString& subject, ReceivedLetter& letter) {
    AiosmtpdServer server;
    fixture_->Window();
    FillBoxes(server.Port());
    fixture_->Find<TSortedComboBox>("Combo4")->SetText(subject);
    fixture_->Find<QTextEdit>("RE1")->setPlainText(text);
    Send();
    if (!WaitForSendEnd()) return false;
    const auto letters = server.Letters(1);
    if (letters.size() != 1) return false;
    letter = letters.front();
    return true;
  }
  QStringList ErrorTexts() {
    QStringList texts;
    for (const auto& box : fixture_->Dialogs().errors) texts << box.text;
    return texts;
  }

 private slots:
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

  // Once the progress window (and an error box) has closed, the window is
  // active again with the focus where it was, so Ctrl+Enter sends again, the
  // send before it failed or not.
  void ctrlEnterSendsAfterEverySend() {
    AiosmtpdServer server;
    quillet::TMainForm& window = fixture_->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    FillBoxes(server.Port());
    auto* editor = fixture_->Find<QTextEdit>("RE1");
    editor->setPlainText(QStringLiteral("letter"));
    editor->setFocus();
    // The middle send fails before any connection: port 0.
    const QString ports[] = {QString::number(server.Port()), QStringLiteral("0"), QString::number(server.Port())};
    for (const QString& port : ports) {
      fixture_->Find<QLineEdit>("Edit6")->setText(port);
      QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&window));
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
      QVERIFY(window.SendRunner().Busy() || window.SendRunner().Progress().isVisible() ||
              !fixture_->Dialogs().errors.empty());
      QVERIFY(WaitForSendEnd());
    }
    QCOMPARE(fixture_->Dialogs().errors.size(), std::size_t(1));
    QCOMPARE(server.Letters(2).size(), std::size_t(2));
  }

  void sendsTheEditorsDisplayedLinesToARealServer() {
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    AiosmtpdServer server;
    fixture_->Window();
    FillBoxes(server.Port());
    fixture_->Find<QTextEdit>("RE1")->setPlainText(kParagraph + "\n.dotted\n");

    Send();
    QVERIFY(WaitForSendEnd());
    Send();  // a second press sends a second letter over a new connection
    QVERIFY(WaitForSendEnd());
    QCOMPARE(ErrorTexts(), QStringList());

    const auto letters = server.Letters(2);
    QCOMPARE(letters.size(), std::size_t(2));
    const auto& letter = letters.front();
    QCOMPARE(letter.mailFrom, std::string("from@example.org"));
    QCOMPARE(letter.recipients, quillet::StringList{"to@example.org"});
    QCOMPARE(letter.login, std::string("quillet"));
    QCOMPARE(letter.Header("Subject"), std::string("Тема письма"));

    const std::size_t bodyStart = letter.data.find("\r\n\r\n");
    QVERIFY(bodyStart != std::string::npos);
    const quillet::StringList body = quillet::SplitLines(letter.data.substr(bodyStart + 4));
    // The paragraph arrives as the editor's wrapped lines, the empty last line is dropped.
    QVERIFY2(body.size() >= 4, letter.data.c_str());
    QCOMPARE(body.back(), std::string(".dotted"));
    std::string paragraph;
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
      QVERIFY(body[i].size() < static_cast<std::size_t>(kParagraph.size()));
      paragraph += body[i];
    }
    QCOMPARE(QString::fromStdString(paragraph), kParagraph);

    QVERIFY2(TraceText().contains("> MAIL FROM:<from@example.org>"), qPrintable(TraceText()));
  }

  // One paragraph typed without Enter: the editor's wraps are soft breaks
  // that Python's reader joins back into exactly the typed text.
  void paragraphOutsideTheCodePageArrivesFlowedAndWhole() {
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    const QString subject = QStringLiteral("Тест 😀 日本 αβγ конец");
    QString paragraph = QStringLiteral("Пётр пишет 😀 ");
    for (int i = 0; i < 12; ++i) {
      paragraph += QStringLiteral("日本語の文 и русские слова, αβγ δέλτα. ");
    }
    paragraph += QStringLiteral("Конец.");
    ReceivedLetter letter;
    QVERIFY2(SendToAiosmtpd(paragraph, subject, letter), qPrintable(ErrorTexts().join(" | ")));

    QCOMPARE(letter.DefaultHeader("Subject"), subject.toStdString());
    QCOMPARE(letter.DefaultHeader("Content-Type"),
             std::string(R"(text/plain; format="flowed"; charset="UTF-8")"));
    QVERIFY2(quillet::SplitLines(letter.body).size() > 2, letter.body.c_str());  // the editor wrapped
    QCOMPARE(QString::fromStdString(Unflowed(letter.body)), paragraph + "\n");
    // The conversation shows the UTF-8 lines as typed.
    QVERIFY2(TraceText().contains(QStringLiteral("> Пётр пишет 😀 ")), qPrintable(TraceText()));
  }

  void longUrlArrivesOnOneLine() {
    const QString url = QStringLiteral("https://example.org/") + QString(85, u'a') + "?q=12";
    QCOMPARE(url.size(), 110);
    const QString text = QStringLiteral("See the report at ") + url + " before the meeting, please; " +
                         "it also lists what is still open and who looks after it next week.";
    ReceivedLetter letter;
    QVERIFY2(SendToAiosmtpd(text, QStringLiteral("Link"), letter), qPrintable(ErrorTexts().join(" | ")));
    QVERIFY2(quillet::SplitLines(letter.body).size() > 1, letter.body.c_str());  // the editor wrapped
    QVERIFY2(SomeLineHolds(letter.body, url.toStdString()), letter.body.c_str());
    QCOMPARE(QString::fromStdString(Unflowed(letter.body)), text + "\n");
  }

  // A letter the code page holds, with only the user's own line ends, goes as it always did.
  void codePageLetterWithoutWrapsKeepsItsLabel() {
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    const QString text = QStringLiteral("Привет!\nКороткое письмо, ёлка «в лесу».");
    ReceivedLetter letter;
    QVERIFY2(SendToAiosmtpd(text, QStringLiteral("Тема письма"), letter),
             qPrintable(ErrorTexts().join(" | ")));
    QCOMPARE(letter.DefaultHeader("Content-Type"), std::string("text/plain; charset=\"windows-1251\""));
    QVERIFY2(letter.data.find("\r\nContent-Transfer-Encoding: 8bit\r\n") != std::string::npos,
             letter.data.c_str());
    QCOMPARE(QString::fromStdString(letter.body), QString(text).replace("\n", "\r\n") + "\r\n");
    QCOMPARE(letter.Header("Subject"), std::string("Тема письма"));
    QVERIFY2(TraceText().contains(QStringLiteral("> Короткое письмо, ёлка «в лесу».")),
             qPrintable(TraceText()));
  }

  // A server's words reach the box and the conversation whether it writes
  // them in the ANSI code page or in UTF-8.
  void serverReplyIsShownInEitherEncoding_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("windows-1251") << QByteArray("554 \xD1\xE5\xF0\xE2\xE5\xF0 \xAB\xB8\xEB\xEA\xE0\xBB "
                                                "\xE7\xE0\xED\xFF\xF2");
    QTest::newRow("UTF-8") << QStringLiteral("554 Сервер «ёлка» занят").toUtf8();
  }

  void serverReplyIsShownInEitherEncoding() {
    QFETCH(QByteArray, reply);
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    ScriptedServer server("S: " + reply.toStdString() + "\nC: QUIT\n");
    fixture_->Window();
    FillBoxes(server.Port());
    Send();
    QVERIFY(WaitForSendEnd());
    const QStringList errors = ErrorTexts();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.front().contains(QStringLiteral("Сервер «ёлка» занят")),
             qPrintable(errors.front()));
    QVERIFY2(TraceText().contains(QStringLiteral("< 554 Сервер «ёлка» занят")),
             qPrintable(TraceText()));
    const std::string unplayed = server.Finish();
    QVERIFY2(unplayed.empty(), unplayed.c_str());
  }

  // The box says in Russian what happened and what to try, an empty line,
  // then the exact text of the error.
  void wrongPasswordShowsTheServersReply() {
    AiosmtpdServer server;
    fixture_->Window();
    FillBoxes(server.Port(), "wrong");
    Send();
    QVERIFY(WaitForSendEnd());
    QCOMPARE(fixture_->Dialogs().errors.size(), std::size_t(1));
    QCOMPARE(fixture_->Dialogs().errors.front().caption, QStringLiteral("Quillet 1.0"));
    QCOMPARE(fixture_->Dialogs().errors.front().text,
             QStringLiteral("Сервер не принял логин или пароль: проверьте их и попробуйте снова.\n\n"
                            "5.7.8 Authentication credentials invalid\r\n"));
    QVERIFY(server.Letters(0, std::chrono::milliseconds(0)).empty());
  }

  // A refused recipient is told from a refused login although neither names itself.
  void refusedRecipientSaysWhichBoxToCheck() {
    AiosmtpdOptions options;
    options.refusedRecipients = {"to@example.org"};
    AiosmtpdServer server(options);
    fixture_->Window();
    FillBoxes(server.Port());
    Send();
    QVERIFY(WaitForSendEnd());
    const QStringList errors = ErrorTexts();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.front().startsWith(
                 QStringLiteral("Сервер не принял адрес получателя: проверьте поле «Кому».\n\n")),
             qPrintable(errors.front()));
    QVERIFY2(errors.front().endsWith("No such user here\r\n"), qPrintable(errors.front()));
  }

  // The window adds where to allow the password in clear text; the box still
  // knows the refusal for what it is.
  void passwordKeptBackNamesTheReasonAboveTheWindowsHint() {
    fixture_->Window();
    FillBoxes(quillet::testing::UnusedLoopbackPort());
    emit fixture_->Window().SendRunner().Finished(
        std::make_exception_ptr(quillet::EQlPlainPasswordRefused()), false);
    const QStringList errors = ErrorTexts();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.front().startsWith(QStringLiteral(
                 "Пароль не отправлен, потому что сервер не предлагает шифрования: выберите порт "
                 "или сервер с шифрованием (обычно 465 или 587).\n\n"
                 "The server offered no encryption (STARTTLS), so the password was not sent")),
             qPrintable(errors.front()));
    QVERIFY2(errors.front().contains("in section [PLAINPASSWORD]"), qPrintable(errors.front()));
  }

  void refusedConnectionShowsTheSocketError() {
    fixture_->Window();
    FillBoxes(quillet::testing::UnusedLoopbackPort());
    Send();
    QVERIFY(WaitForSendEnd());
    QCOMPARE(ErrorTexts(),
             QStringList{QStringLiteral("Сервер отказался от соединения: проверьте имя сервера и "
                                        "номер порта (обычно 25, 465 или 587).\n\n"
                                        "Socket Error # 10061\r\nConnection refused.")});
  }

  // Refused before connecting: the port is one where nothing listens, so a
  // connection attempt would show a socket error instead.
  void faultyBoxIsRefusedBeforeConnecting_data() {
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    const QString port = QStringLiteral("Порт должен быть числом от 1 до 65535: исправьте поле «Порт».\n\n");
    QTest::newRow("port that is no number") << QByteArray("Edit6") << QStringLiteral("abc")
        << port + QStringLiteral("'abc' is not a valid integer value.");
    QTest::newRow("port outside the TCP range") << QByteArray("Edit6") << QStringLiteral("70000")
        << port + QStringLiteral("Port 70000 is not a TCP port: use 1 to 65535.");
    // The library names the domain in UTF-8.
    QTest::newRow("domain without ASCII form") << QByteArray("Combo3")
        << QStringLiteral("Пётр <petr@почта☃.рф>")
        << QStringLiteral("Адрес записан неверно: проверьте поля «От кого» и «Кому».\n\n"
                          "The domain \"почта☃.рф\" has no ASCII form: "
                          "string contains a disallowed character.");
  }

  void faultyBoxIsRefusedBeforeConnecting() {
    QFETCH(QByteArray, box);
    QFETCH(QString, text);
    QFETCH(QString, error);
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    fixture_->Window();
    FillBoxes(quillet::testing::UnusedLoopbackPort());
    if (box == "Edit6") {
      fixture_->Find<QLineEdit>("Edit6")->setText(text);
    } else {
      fixture_->Find<TSortedComboBox>(box.constData())->SetText(text);
    }
    Send();
    QVERIFY(WaitForSendEnd());
    QCOMPARE(ErrorTexts(), QStringList{error});
  }

  // Once the whole letter is out, a cancel may leave it delivered: the user hears so.
  void cancelAfterTheFinalDotSaysTheLetterMayHaveArrived() {
    // The window names this machine as the session does: by its full name, or by the
    // literal of the loopback address the scripted server is reached on.
    const std::string host = quillet::EhloName(quillet::MachineFullName(), "127.0.0.1");
    ScriptedServer server(std::string("S: 220 mail.test ESMTP\n") + "C: EHLO " + host + "\n" +
                              "S: 250-mail.test\nS: 250 AUTH LOGIN\n"
                              "C: RSET\nS: 250 OK\n"
                              "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: cXVpbGxldA==\n"
                              "S: 334 UGFzc3dvcmQ6\nC: czNjcmV0\nS: 235 ok\n"
                              "C: MAIL FROM:<from@example.org>\nS: 250 OK\n"
                              "C: RCPT TO:<to@example.org>\nS: 250 OK\n"
                              "C: DATA\nS: 354 go\nDATA>\n"
                              "SILENT 20000\n",
                          std::chrono::seconds(25));
    fixture_->Window();
    FillBoxes(server.Port());
    Send();
    quillet::TSendProgress& progress = fixture_->Window().SendRunner().Progress();
    auto* trace = progress.findChild<QPlainTextEdit*>("TraceView");
    QTRY_VERIFY_WITH_TIMEOUT(trace->toPlainText().endsWith("\n> ."), 10000);
    QTest::mouseClick(progress.findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!fixture_->Window().SendRunner().Busy(), 10000);
    const QStringList errors = ErrorTexts();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.front().endsWith(
                 "\r\nThe server may already have accepted the letter: check before sending it again."),
             qPrintable(errors.front()));
    QCOMPARE(server.Finish(), std::string());
  }

  void cancelEndsASilentConversationWithoutAnError() {
    ScriptedServer server("SILENT 20000\n", std::chrono::seconds(25));
    fixture_->Window();
    FillBoxes(server.Port());
    Send();
    quillet::TSendProgress& progress = fixture_->Window().SendRunner().Progress();
    auto* status = progress.findChild<QLabel*>("StatusLabel");
    // The window goes on drawing while the server says nothing.
    QTRY_VERIFY(progress.isVisible());
    QTRY_COMPARE(status->text(), QStringLiteral("Connected."));
    QVERIFY(fixture_->Window().SendRunner().Busy());

    QTest::mouseClick(progress.findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
    // Far sooner than the server's silence or the read limit would end it.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture_->Window().SendRunner().Busy(), 10000);
    QVERIFY(!progress.isVisible());
    QCOMPARE(ErrorTexts(), QStringList());
    QCOMPARE(server.Finish(), std::string());
  }

  // Ctrl+Enter sends from the editor; the window then says the letter went,
  // with no box to dismiss. The next send starts without the old word.
  void ctrlEnterSendsAndTheWindowSaysSo() {
    AiosmtpdServer server;
    quillet::TMainForm& window = fixture_->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    FillBoxes(server.Port());
    auto* editor = fixture_->Find<QTextEdit>("RE1");
    editor->setPlainText("typed, then sent from the keyboard");
    editor->setFocus();
    auto* status = fixture_->Find<QLabel>("SendStatus");
    QCOMPARE(status->text(), QString());

    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(WaitForSendEnd());
    QCOMPARE(server.Letters(1).size(), std::size_t(1));
    QCOMPARE(editor->toPlainText(), QStringLiteral("typed, then sent from the keyboard"));
    QCOMPARE(status->text(), QStringLiteral("Письмо отправлено"));
    QVERIFY(status->isVisible());
    QCOMPARE(ErrorTexts(), QStringList());
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    fixture_->Find<QLineEdit>("Edit5")->setText("wrong");
    QTest::qWait(100);
    window.activateWindow();  // the desktop does so when the progress window goes
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&window));
    QTest::keyClick(editor, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QVERIFY(WaitForSendEnd());
    QCOMPARE(ErrorTexts().size(), 1);
    QCOMPARE(status->text(), QString());
  }

  void escapeInTheProgressWindowCancels() {
    ScriptedServer server("SILENT 20000\n", std::chrono::seconds(25));
    fixture_->Window();
    FillBoxes(server.Port());
    Send();
    quillet::TSendProgress& progress = fixture_->Window().SendRunner().Progress();
    QTRY_VERIFY(progress.isVisible());
    QTRY_COMPARE(progress.findChild<QLabel*>("StatusLabel")->text(), QStringLiteral("Connected."));

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                : static_cast<QWidget*>(&progress),
                    Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!fixture_->Window().SendRunner().Busy(), 10000);
    QVERIFY(!progress.isVisible());
    QCOMPARE(ErrorTexts(), QStringList());
    QCOMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QString());
    QCOMPARE(server.Finish(), std::string());
  }
};

QTEST_MAIN(SendTest)
#include "SendTest.moc"
