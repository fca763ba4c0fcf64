// Files attached in the window: chosen in the file dialog or dropped, shown
// with their sizes, taken away again, kept by the draft, and sent with the
// letter.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextEdit>
#include <QUrl>
#include <sys/stat.h>

#include "WindowTestSupport.h"
#include "app/window/AttachmentStrip.h"

using quillet::TAttachmentStrip;
using quillet::testing::WindowFixture;

class AttachTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> fixture_;

  // A file of that many bytes in the working folder; its full path.
  QString MakeFile(const QString& name, std::size_t size) {
    const QString path = fixture_->WorkPath(name);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    fixture_->WriteFile(path, bytes);
    return path;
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
    QCOMPARE(strip->geometry(), QRect(104, 184, 313, 22));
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

    // The draft no longer lists it.
    fixture_->Window().close();
    fixture_->CloseWindow();
    QCOMPARE(Tooltips(), (QStringList{kept, kept}));
    QCOMPARE(fixture_->Find<QLabel>("SendStatus")->text(), QString());
  }
};

QTEST_MAIN(AttachTest)
#include "AttachTest.moc"
