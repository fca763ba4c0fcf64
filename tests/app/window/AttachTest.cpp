// Files attached in the window: chosen in the file dialog or dropped, shown
// with their sizes, taken away again, kept by the draft, and sent with the
// letter.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "WindowTestSupport.h"
#include "app/window/AttachmentStrip.h"
#include "app/window/SendRunner.h"
#include "app/window/SortedComboBox.h"
#include "platform/MachineName.h"
#include "platform/SystemLocale.h"
#include "smtp/HelloName.h"
#include "support/AiosmtpdServer.h"
#include "support/MimeReading.h"
#include "support/ScriptedServer.h"

using quillet::TAttachmentStrip;
using quillet::TSortedComboBox;
using quillet::testing::AiosmtpdServer;
using quillet::testing::ReadMessage;
using quillet::testing::ScriptedServer;
using quillet::testing::WindowFixture;

namespace {

constexpr int kSendLimitMs = 30000;

// Bytes no text rule would leave alone: every value, CR and LF alone, a dot
// at a line start.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

}  // namespace

class AttachTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> fixture_;

  // A file of that many bytes in the working folder; its full path.
  QString MakeFile(const QString& name, std::size_t size, unsigned seed = 1) {
    const QString path = fixture_->WorkPath(name);
    fixture_->WriteFile(path, RandomBytes(size, seed));
    return path;
  }
  void FillBoxes(uint16_t port) {
    fixture_->Find<QLineEdit>("Edit3")->setText("127.0.0.1");
    fixture_->Find<QLineEdit>("Edit6")->setText(QString::number(port));
    fixture_->Find<QLineEdit>("Edit4")->setText("quillet");
    fixture_->Find<QLineEdit>("Edit5")->setText("s3cret");
    fixture_->Find<TSortedComboBox>("Combo2")->SetText("Sender <from@example.org>");
    fixture_->Find<TSortedComboBox>("Combo3")->SetText("to@example.org");
    fixture_->Find<TSortedComboBox>("Combo4")->SetText("Файлы к письму");
  }
  void Send() { QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton1"), Qt::LeftButton); }
  bool WaitForSendEnd() {
    quillet::TSendRunner& runner = fixture_->Window().SendRunner();
    return QTest::qWaitFor([&runner] { return !runner.Busy(); }, kSendLimitMs);
  }
  QProgressBar* WriteBar() {
    return fixture_->Window().SendRunner().Progress().findChild<QProgressBar*>("WriteBar");
  }
  QListWidget* List() { return fixture_->Find<QListWidget>("AttachmentList"); }
  QStringList Entries() {
    QStringList texts;
    for (int i = 0; i < List()->count(); ++i) texts << List()->item(i)->text();
    return texts;
  }
  QStringList Tooltips() {
    QStringList tips;
    for (int i = 0; i < List()->count(); ++i) tips << List()->item(i)->toolTip();
    return tips;
  }
  QString Total() { return fixture_->Find<QLabel>("AttachmentTotal")->text(); }
  QString TotalTip() { return fixture_->Find<QLabel>("AttachmentTotal")->toolTip(); }
  void AttachThroughTheMenu(const QStringList& paths) {
    fixture_->Dialogs().filesAnswers.push_back(paths);
    fixture_->Find<QAction>("AttachFilesItem")->trigger();
  }
  QStringList ErrorTexts() {
    QStringList texts;
    for (const auto& box : fixture_->Dialogs().errors) texts << box.text;
    return texts;
  }
  // Drags the mime data over the control and drops it there; true when the drop was taken.
  static bool Drop(QWidget* target, QMimeData* data) {
    const QPoint spot(20, 20);
    QDragEnterEvent enter(spot, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(spot), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }

 private slots:
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

  // The same file twice is two attachments; an empty file is one too.
  void menuAttachesTheChosenFilesInOrder() {
    auto* strip = fixture_->Find<TAttachmentStrip>("Attachments");
    QVERIFY(!strip->isVisible());
    const QString report = MakeFile(QStringLiteral("Отчёт за март 😀.pdf"), 1500);
    const QString empty = MakeFile(QStringLiteral("empty.txt"), 0);
    const QString big = MakeFile(QStringLiteral("scan.png"), 3 * 1024 * 1024 + 200 * 1024);

    AttachThroughTheMenu({report, empty, report, big});
    QCOMPARE(ErrorTexts(), QStringList());
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->geometry().topLeft(), QPoint(8, 208));
    QCOMPARE(Entries(), (QStringList{QStringLiteral("Отчёт за март 😀.pdf (1,5 КБ)"),
                                     QStringLiteral("empty.txt (0 Б)"),
                                     QStringLiteral("Отчёт за март 😀.pdf (1,5 КБ)"),
                                     QStringLiteral("scan.png (3,2 МБ)")}));
    QCOMPARE(Tooltips(), (QStringList{report, empty, report, big}));
    QVERIFY2(Total().startsWith(QStringLiteral("Файлы: 3,2 МБ\nПисьмо: ")), qPrintable(Total()));
    const quillet::FileDialogSetup& setup = fixture_->Dialogs().fileSetups.back();
    QCOMPARE(setup.filters.size(), std::size_t(1));
    QCOMPARE(setup.filters.front().pattern, QStringLiteral("*"));

    // Cancel changes nothing.
    fixture_->Find<QAction>("AttachFilesItem")->trigger();
    QCOMPARE(List()->count(), 4);
    QCOMPARE(ErrorTexts(), QStringList());
  }

  // The letter's size follows the boxes: none while the letter cannot be
  // built, the size once it can.
  void letterSizeFollowsTheForm() {
    fixture_->Find<TSortedComboBox>("Combo2")->SetText("from@example.org");
    fixture_->Find<TSortedComboBox>("Combo3")->SetText(QStringLiteral("Пётр <petr@почта☃.рф>"));
    AttachThroughTheMenu({MakeFile(QStringLiteral("a.bin"), 3000)});
    QCOMPARE(Total(), QStringLiteral("Файлы: 2,9 КБ\nПисьмо: …"));
    QTRY_COMPARE(Total(), QStringLiteral("Файлы: 2,9 КБ\nПисьмо: —"));
    QCOMPARE(TotalTip(), QStringLiteral("Файлов: 1, 3000 байт"));

    fixture_->Find<TSortedComboBox>("Combo3")->SetText(QStringLiteral("Пётр <petr@example.ru>"));
    QTRY_VERIFY(!Total().endsWith(QStringLiteral("—")) && !Total().endsWith(QStringLiteral("…")));
    QVERIFY2(Total().endsWith(QStringLiteral(" КБ")), qPrintable(Total()));
    QVERIFY2(TotalTip().startsWith(QStringLiteral("Файлов: 1, 3000 байт\nПисьмо: 4")), qPrintable(TotalTip()));
  }

  // Each file that cannot go is named in one error box; the good ones stay,
  // and so does everything attached before.
  void unfitFilesAreRefusedAndTheRestStays() {
    const QString first = MakeFile(QStringLiteral("first.txt"), 10);
    AttachThroughTheMenu({first});
    const QString good = MakeFile(QStringLiteral("good.txt"), 20);
    const QString folder = fixture_->WorkPath(QStringLiteral("a folder"));
    QVERIFY(QDir().mkdir(folder));
    const QString fifo = fixture_->WorkPath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString missing = fixture_->WorkPath(QStringLiteral("нет такого.txt"));

    AttachThroughTheMenu({missing, good, folder, fifo, QStringLiteral("/dev/zero")});
    QCOMPARE(Entries(), (QStringList{"first.txt (10 Б)", "good.txt (20 Б)"}));
    const QStringList errors = ErrorTexts();
    QCOMPARE(errors.size(), 1);
    for (const QString& refused : {missing, folder, fifo, QStringLiteral("/dev/zero")}) {
      QVERIFY2(errors.front().contains(refused), qPrintable(errors.front()));
    }
    // Nothing was being sent, so the message does not speak of sending, in
    // English or in Russian.
    QVERIFY2(!errors.front().contains(QStringLiteral("sent")), qPrintable(errors.front()));
    QVERIFY2(errors.front().startsWith(QStringLiteral("Файл не удалось вложить: ")), qPrintable(errors.front()));
    QVERIFY2(!errors.front().contains(QStringLiteral("отправ")), qPrintable(errors.front()));
  }

  // Every file's name and size reads whole in a list of its own; the window
  // grows by the list's height and gives it back when the files go, the
  // controls at the default size where they always were.
  void attachedFilesReadWholeAndTheWindowGrowsForThem() {
    quillet::TMainForm& window = fixture_->Window();
    auto* editor = fixture_->Find<QTextEdit>("RE1");
    auto* send = fixture_->Find<QToolButton>("SpeedButton1");
    QCOMPARE(window.size(), QSize(425, 499));
    const QString longName = QStringLiteral("Очень_длинное_имя_файла_без_пробелов_") + QString(60, u'x') +
                             QStringLiteral(".pdf");
    AttachThroughTheMenu({MakeFile(QStringLiteral("Договор №5 от марта.txt"), 87),
                          MakeFile(QStringLiteral("scan.bin"), 300 * 1024),
                          MakeFile(longName, 1)});
    QCOMPARE(ErrorTexts(), QStringList());
    QCOMPARE(Entries(), (QStringList{QStringLiteral("Договор №5 от марта.txt (87 Б)"),
                                     QStringLiteral("scan.bin (300,0 КБ)"), longName + QStringLiteral(" (1 Б)")}));
    auto* strip = fixture_->Find<TAttachmentStrip>("Attachments");
    QTRY_VERIFY(List()->isVisible());
    const int grown = strip->height();
    QCOMPARE(window.size(), QSize(425, 499 + grown));
    QCOMPARE(fixture_->Find<QWidget>("SpeedButton9")->geometry(), QRect(8, 184, 41, 22));
    QCOMPARE(editor->geometry(), QRect(8, 232 + grown, 409, 225));
    QCOMPARE(send->geometry(), QRect(8, 464 + grown, 353, 25));
    QVERIFY(strip->geometry().bottom() < fixture_->Find<QWidget>("Bevel1")->y());
    // Each entry lies whole inside the list, the long name wrapped onto lines of its own.
    const QRect room = List()->viewport()->rect();
    const QFontMetrics metrics(List()->font());
    for (int i = 0; i < List()->count(); ++i) {
      const QRect entry = List()->visualItemRect(List()->item(i));
      QVERIFY2(room.contains(entry), qPrintable(List()->item(i)->text()));
    }
    QVERIFY(List()->visualItemRect(List()->item(2)).height() >= 2 * metrics.height());
    QVERIFY(metrics.horizontalAdvance(longName) > room.width());
    auto* total = fixture_->Find<QLabel>("AttachmentTotal");
    QTRY_VERIFY(!Total().endsWith(QStringLiteral("…")));
    const QRect totalText = QFontMetrics(total->font()).boundingRect(QRect(0, 0, 1000, 1000), 0, Total());
    QVERIFY2(totalText.width() <= total->width() && totalText.height() <= total->height(), qPrintable(Total()));

    // Many files: the list stops growing and scrolls.
    QStringList many;
    for (int i = 0; i < 30; ++i) many << MakeFile(QStringLiteral("f%1.txt").arg(i), 1);
    AttachThroughTheMenu(many);
    QVERIFY(window.height() < 499 + 200);
    QTRY_VERIFY(List()->verticalScrollBar()->maximum() > 0);

    while (List()->count() > 0) {
      List()->setCurrentRow(0);
      fixture_->Find<QAction>("RemoveAttachment")->trigger();
    }
    QVERIFY(strip->isHidden());
    QCOMPARE(window.size(), QSize(425, 499));
    QCOMPARE(editor->geometry(), QRect(8, 232, 409, 225));
    QCOMPARE(send->geometry(), QRect(8, 464, 353, 25));
  }

  void entriesGoByTheMenuOrByDelete() {
    const QString a = MakeFile(QStringLiteral("a.txt"), 1);
    const QString b = MakeFile(QStringLiteral("b.txt"), 2);
    const QString c = MakeFile(QStringLiteral("c.txt"), 3);
    AttachThroughTheMenu({a, b, c});

    auto* menu = fixture_->Find<QMenu>("AttachmentMenu");
    const QPoint spot = List()->visualItemRect(List()->item(1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, spot, List()->viewport()->mapToGlobal(spot));
    QApplication::sendEvent(List()->viewport(), &event);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().front()->text(), QStringLiteral("Убрать вложение"));
    menu->actions().front()->trigger();
    menu->hide();
    QCOMPARE(Entries(), (QStringList{"a.txt (1 Б)", "c.txt (3 Б)"}));

    // The entries take their place in the reading order, before the editor.
    QVERIFY(QTest::qWaitForWindowActive(&fixture_->Window()));
    fixture_->Find<QWidget>("SpeedButton10")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(List()));
    QTest::keyClick(List(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), fixture_->Find<QWidget>("RE1"));
    List()->setFocus();
    List()->setCurrentRow(0);
    QTest::keyClick(List(), Qt::Key_Delete);
    QCOMPARE(Entries(), QStringList{"c.txt (3 Б)"});
    QTest::keyClick(List(), Qt::Key_Delete);
    QCOMPARE(List()->count(), 0);
    QVERIFY(!fixture_->Find<TAttachmentStrip>("Attachments")->isVisible());
  }

  // Files dropped on the editor are attached, not written into the text; a
  // drag of text still goes into the editor.
  void filesDroppedOnTheWindowAreAttached() {
    const QString a = MakeFile(QStringLiteral("dropped one.txt"), 5);
    const QString b = MakeFile(QStringLiteral("второй.bin"), 6);
    auto* editor = fixture_->Find<QTextEdit>("RE1");
    editor->setPlainText(QStringLiteral("text"));

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    QVERIFY(Drop(editor->viewport(), &files));
    QCOMPARE(Tooltips(), (QStringList{a, b}));
    QCOMPARE(editor->toPlainText(), QStringLiteral("text"));
    QVERIFY(Drop(fixture_->Find<QWidget>("Panel1"), &files));
    QCOMPARE(List()->count(), 4);

    QMimeData text;
    text.setText(QStringLiteral("dragged words "));
    QVERIFY(Drop(editor->viewport(), &text));
    QVERIFY2(editor->toPlainText().contains(QStringLiteral("dragged words")), qPrintable(editor->toPlainText()));
    QCOMPARE(List()->count(), 4);

    // A drag of a web address is no file: the editor takes it as before.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.pdf"))});
    Drop(editor->viewport(), &web);
    QCOMPARE(List()->count(), 4);
    QCOMPARE(ErrorTexts(), QStringList());
  }

  // The draft keeps the list; a file gone by the next start is left out and
  // the window says so.
  void draftKeepsTheFilesAndTellsOfAGoneOne() {
    const QString kept = MakeFile(QStringLiteral("kept.txt"), 7);
    const QString gone = MakeFile(QStringLiteral("gone файл.txt"), 8);
    AttachThroughTheMenu({kept, gone, kept});
    fixture_->Window().close();
    QVERIFY(!fixture_->Window().isVisible());

    fixture_->CloseWindow();
    QCOMPARE(Tooltips(), (QStringList{kept, gone, kept}));
    QCOMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QString());

    fixture_->Window().close();
    fixture_->CloseWindow();
    QVERIFY(QFile::remove(gone));
    QCOMPARE(Tooltips(), (QStringList{kept, kept}));
    auto* status = fixture_->Find<QLabel>("SendStatus");
    QCOMPARE(status->text(), QStringLiteral("Файл вложения пропал: gone файл.txt"));
    QCOMPARE(status->toolTip(), gone);

    // A name too long for the row of «Текст письма:» gets a line of its own.
    const QString invoice = MakeFile(QStringLiteral("Счёт на оплату №123 от 01.03.2024.pdf"), 9);
    AttachThroughTheMenu({invoice});
    fixture_->Window().close();
    fixture_->CloseWindow();
    QVERIFY(QFile::remove(invoice));
    auto* line = fixture_->Find<QLabel>("StatusLine");
    QCOMPARE(line->text(), QStringLiteral("Файл вложения пропал: Счёт на оплату №123 от 01.03.2024.pdf"));
    QVERIFY(quillet::testing::ShowsWhole(*line));
    QCOMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QString());

    // The draft no longer lists it.
    fixture_->Window().close();
    fixture_->CloseWindow();
    QCOMPARE(Tooltips(), (QStringList{kept, kept}));
    QCOMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QString());
  }

  // Files chosen in the dialog and dropped go out in order and come back
  // byte for byte under their own names; the text part is as without files.
  void lettersWithFilesArriveExactly() {
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    AiosmtpdServer server;
    fixture_->Window();
    FillBoxes(server.Port());
    fixture_->Find<QTextEdit>("RE1")->setPlainText(QStringLiteral("Привет!\nФайлы во вложении.\n"));
    const QString scan = MakeFile(QStringLiteral("Скан договора; копия.pdf"), 70001, 2);
    const QString empty = MakeFile(QStringLiteral("пусто.txt"), 0);
    const QString dropped = MakeFile(QStringLiteral("photo \"best\" 😀.jpg"), 4097, 3);
    AttachThroughTheMenu({scan, empty});
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dropped), QUrl::fromLocalFile(scan)});
    QVERIFY(Drop(fixture_->Find<QTextEdit>("RE1")->viewport(), &files));
    // The size shown is the size the server is told.
    QTRY_VERIFY(!Total().endsWith(QStringLiteral("…")));
    QVERIFY2(!Total().endsWith(QStringLiteral("—")), qPrintable(Total()));
    const QString shownSize = TotalTip();

    Send();
    QVERIFY(WaitForSendEnd());
    QCOMPARE(ErrorTexts(), QStringList());
    QVERIFY(WriteBar()->isHidden());  // a small letter goes without the bar
    const auto letters = server.Letters(1);
    QCOMPARE(letters.size(), std::size_t(1));
    const ReadMessage read = quillet::testing::ReadMessageParts(letters.front().data);
    QCOMPARE(read.type, std::string("multipart/mixed"));
    QCOMPARE(read.charset, std::string("windows-1251"));
    // The line end before a delimiter belongs to it (RFC 2046 section 5.1.1):
    // the text reads back as the editor holds it.
    QCOMPARE(QString::fromStdString(read.text), QStringLiteral("Привет!\nФайлы во вложении.\n"));
    const std::pair<QString, QString> expected[] = {
        {scan, QStringLiteral("Скан договора; копия.pdf")},
        {empty, QStringLiteral("пусто.txt")},
        {dropped, QStringLiteral("photo \"best\" 😀.jpg")},
        {scan, QStringLiteral("Скан договора; копия.pdf")}};
    QCOMPARE(read.attachments.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      QCOMPARE(QString::fromStdString(read.attachments[i].fileName), expected[i].second);
      QVERIFY2(read.attachments[i].bytes == fixture_->ReadFile(expected[i].first),
               qPrintable(expected[i].second));
    }
    QCOMPARE(read.DefectsBeyondNameFallback(), quillet::StringList());
    QVERIFY2(shownSize.endsWith(QStringLiteral("\nПисьмо: %1 байт").arg(letters.front().data.size())),
             qPrintable(shownSize));
    QCOMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QStringLiteral("Письмо отправлено"));
  }

  // A big letter shows a bar of the bytes sent; Cancel in the middle drops
  // the connection before the final dot, so nothing can be delivered.
  void bigLetterShowsItsBytesAndCancelDeliversNothing() {
    const std::string host = quillet::EhloName(quillet::MachineFullName(), "127.0.0.1");
    // The server stops reading after 354, so the client's writes block
    // halfway, as they do on a slow line.
    ScriptedServer server(std::string("S: 220 mail.test ESMTP\n") + "C: EHLO " + host + "\n" +
                              "S: 250-mail.test\nS: 250 AUTH LOGIN\n"
                              "C: RSET\nS: 250 OK\n"
                              "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: cXVpbGxldA==\n"
                              "S: 334 UGFzc3dvcmQ6\nC: czNjcmV0\nS: 235 ok\n"
                              "C: MAIL FROM:<from@example.org>\nS: 250 OK\n"
                              "C: RCPT TO:<to@example.org>\nS: 250 OK\n"
                              "C: DATA\nS: 354 go\nDEAF 8000\nDATA>\n",
                          std::chrono::seconds(15));
    fixture_->Window();
    FillBoxes(server.Port());
    constexpr std::size_t kFileSize = 24 * 1024 * 1024;
    AttachThroughTheMenu({MakeFile(QStringLiteral("big.bin"), kFileSize)});
    Send();
    QProgressBar* bar = WriteBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && bar->value() > 0, 10000);
    QVERIFY(bar->maximum() > static_cast<int>(kFileSize / 3 * 4));
    QVERIFY(bar->value() < bar->maximum());
    QVERIFY2(bar->text().contains(QStringLiteral(" из 3")) && bar->text().endsWith(QStringLiteral(" МБ")),
             qPrintable(bar->text()));

    QTest::mouseClick(fixture_->Window().SendRunner().Progress().findChild<QPushButton*>("CancelButton"),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!fixture_->Window().SendRunner().Busy(), 4000);
    QCOMPARE(ErrorTexts(), QStringList());
    QCOMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QString());
    const std::string outcome = server.Finish();
    QVERIFY2(outcome.find("no end of data: the client closed the connection") != std::string::npos,
             outcome.substr(0, 300).c_str());
  }

  // The bar's range is an int; a letter past 2 GiB (reported as the writer
  // reports it) still fills it in proportion, and its text says the sizes whole.
  void barOfALetterPastTwoGibibytes() {
    quillet::TSendProgress& progress = fixture_->Window().SendRunner().Progress();
    QProgressBar* bar = WriteBar();
    progress.BeginWriting(int64_t{5} << 30);
    progress.ShowWritten(int64_t{4} << 30);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(qRound(100.0 * bar->value() / bar->maximum()), 80);
    QCOMPARE(bar->text(), QStringLiteral("4,0 ГБ из 5,0 ГБ"));
  }
};

QTEST_MAIN(AttachTest)
#include "AttachTest.moc"
