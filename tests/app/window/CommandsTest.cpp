// The window's small commands: the mail-client launch and the two links, the
// conversions of the selection, the list buttons and picking from a list,
// letter files, font and colour, and the About box.

#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

#include "WindowTestSupport.h"
#include "app/window/AnsiBridge.h"
#include "app/window/SortedComboBox.h"
#include "platform/SystemLocale.h"

using quillet::FontChoice;
using quillet::TSortedComboBox;
using quillet::testing::OpenedUrls;
using quillet::testing::WindowFixture;

// Each test slot gets a fresh WindowFixture from init and loses it in cleanup, so no widget text,
// dialog answer or recorded dialog carries from one test to the next; the helpers reach controls
// only by object name through the fixture.
class CommandsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> fixture_;

  // Dereferences the lookup directly, so the editor named RE1 must exist in the fixture's window.
  QTextEdit& Editor() { return *fixture_->Find<QTextEdit>("RE1"); }
  void Click(const char* name) { QTest::mouseClick(fixture_->Find<QAbstractButton>(name), Qt::LeftButton); }
  // Fires the action itself rather than opening a menu, so no popup has to be shown or closed.
  void Trigger(const char* name) { fixture_->Find<QAction>(name)->trigger(); }
  // Selects the characters [from, to) of the editor's text.
  void Select(int from, int to) {
    // textCursor hands back a copy, so the moved cursor only takes effect once it is set back on
    // the editor.
    QTextCursor cursor = Editor().textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    Editor().setTextCursor(cursor);
  }
  // characterCount includes the final paragraph separator, hence the minus one: for "ab" it is 3
  // and the selection is [0, 2).
  void SelectAll() { Select(0, Editor().document()->characterCount() - 1); }
  // Gives the editor's text as ToAnsi bytes, so the tests can state the expected result as a byte
  // sequence.
  std::string EditorAnsi() { return quillet::ToAnsi(Editor().toPlainText()); }

 private slots:
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

  // Button1, N7 and N6 each open one URL through OpenedUrls; Combo4's text must appear in none of
  // them. In the first, the space after the comma between addresses is dropped, and Subject and
  // Body are percent-encoded UTF-8 with space as %20, & as %26 and the comma as %2C.
  void launchHandsTheBoxesToTheMailClientEncoded() {
    OpenedUrls opened;
    fixture_->Find<TSortedComboBox>("Combo3")->SetText("a@x.example, b@y.example");
    fixture_->Find<TSortedComboBox>("Combo")->SetText("Тема & прочее");
    fixture_->Find<TSortedComboBox>("Combo1")->SetText("Привет,");
    fixture_->Find<TSortedComboBox>("Combo4")->SetText("not this one");
    Click("Button1");
    Trigger("N7");
    Trigger("N6");
    // The count is checked first because the lines below index the first three URLs.
    QCOMPARE(opened.Urls().size(), std::size_t(3));
    QCOMPARE(opened.Urls()[0],
             std::string("mailto:a@x.example,b@y.example"
                         "?Subject=%D0%A2%D0%B5%D0%BC%D0%B0%20%26%20%D0%BF%D1%80%D0%BE%D1%87%D0%B5%D0%B5"
                         "&Body=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%2C"));
    const std::string& author = opened.Urls()[1];
    QVERIFY(author.rfind("mailto:", 0) == 0);
    // The second URL's Body begins with the same encoded greeting as the first and then a %20.
    QVERIFY2(author.find("?Subject=%D0%92%D0%BF%D0%B5%D1%87%D0%B0%D1%82%D0%BB%D0%B5%D0%BD%D0%B8%D1%8F"
                         "&Body=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%2C%20") != std::string::npos,
             author.c_str());
    QVERIFY(opened.Urls()[2].rfind("http", 0) == 0);
    QVERIFY(fixture_->Dialogs().errors.empty());
  }

  // The real opener, with a stand-in xdg-open that finds no mail client.
  void launchThatFailsShowsTheReason() {
    // The window is built before PATH is narrowed, so only the launch sees the work folder.
    fixture_->Window();
    fixture_->WriteFile(fixture_->WorkPath("xdg-open"), "#!/bin/sh\nexit 3\n");
    QFile::setPermissions(fixture_->WorkPath("xdg-open"), QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // With PATH holding just the work folder, the launch finds the script above, which exits with
    // code 3.
    qputenv("PATH", fixture_->WorkPath(QString()).toLocal8Bit());
    fixture_->Find<TSortedComboBox>("Combo3")->SetText("a@x.example");
    Click("Button1");
    qputenv("PATH", oldPath);
    // The failure arrives after the click returns, hence the retrying compare with a 10-second
    // limit; PATH is already restored by then.
    QTRY_COMPARE_WITH_TIMEOUT(fixture_->Dialogs().errors.size(), std::size_t(1), 10000);
    QCOMPARE(fixture_->Dialogs().errors.front().text,
             QStringLiteral("The mail client could not be started: xdg-open ended with code 3: "
                            "a required tool could not be found."));
  }

  // With every box empty, the URL holds only its fixed pieces: no address, an empty Subject and an
  // empty Body.
  void launchWithEmptyBoxesGivesTheFixedPiecesAlone() {
    OpenedUrls opened;
    Click("Button1");
    QCOMPARE(opened.Urls(), std::vector<std::string>{"mailto:?Subject=&Body="});
  }

  void toUtf8AndBackConvertTheSelectionOnly() {
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    fixture_->Window();
    Editor().setPlainText("xАy");
    // Selects just the Cyrillic letter, leaving the x and y around it outside the conversion.
    Select(1, 2);
    Click("SpeedButton9");
    QCOMPARE(EditorAnsi(), std::string("x\xD0\x90y"));
    QVERIFY(!Editor().textCursor().hasSelection());
    // The one letter became two characters, so the cursor lands after them at 3 and the selection
    // is gone.
    QCOMPARE(Editor().textCursor().position(), 3);

    // A second press finds nothing selected and changes nothing.
    Click("SpeedButton9");
    QCOMPARE(EditorAnsi(), std::string("x\xD0\x90y"));

    // [1, 3) covers the two characters the first press made, and the reverse conversion turns them
    // back into one letter.
    Select(1, 3);
    Click("SpeedButton10");
    QCOMPARE(Editor().toPlainText(), QStringLiteral("xАy"));
  }

  void roundTripKeepsParagraphsAndCyrillic() {
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    fixture_->Window();
    const QString text = QStringLiteral("Съешь же ещё этих мягких французских булок,\nда выпей чаю! №1 «ok»");
    Editor().setPlainText(text);
    SelectAll();
    Click("SpeedButton9");
    // Two blocks afterwards show that the line break survives the conversion while the text around
    // it changes.
    QCOMPARE(Editor().document()->blockCount(), 2);
    QVERIFY(Editor().toPlainText() != text);
    SelectAll();
    Click("SpeedButton10");
    QCOMPARE(Editor().toPlainText(), text);
  }

  // «ANSI» undoes UTF-8 shown as ANSI text; a selection that is no such text
  // stays as the user wrote it, formats and all.
  void toAnsiLeavesWhatIsNotUtf8_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("beyondCodePage");  // then «UTF8» leaves it too
    // The last byte starts a sequence with nothing after it, so the text cannot be read back as
    // UTF-8.
    QTest::newRow("cut-off sequence") << quillet::FromAnsi("ab\xD0\x90\xD0") << false;
    QTest::newRow("Russian text") << QStringLiteral("xПривет, мир!") << false;
    QTest::newRow("characters the code page lacks") << QStringLiteral("xРђ 😀 日本") << true;
  }

  void toAnsiLeavesWhatIsNotUtf8() {
    QFETCH(QString, text);
    QFETCH(bool, beyondCodePage);
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    fixture_->Window();
    Editor().setPlainText(text);
    // QString size counts UTF-16 units, the same units as cursor positions, so an emoji counts 2
    // and end is the position after the last character.
    const int end = static_cast<int>(text.size());
    // The selection starts at 1, leaving the leading x untouched in every row.
    Select(1, end);
    Click("SpeedButton10");
    QCOMPARE(Editor().toPlainText(), text);
    QVERIFY(!Editor().textCursor().hasSelection());
    QCOMPARE(Editor().textCursor().position(), end);
    if (!beyondCodePage) return;
    Select(1, end);
    Click("SpeedButton9");
    QCOMPARE(Editor().toPlainText(), text);
  }

  void addButtonsSortAndKeepDuplicatesClearButtonsEmptyBoxAndList() {
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"Combo2", "SpeedButton3", "SpeedButton5"},
        {"Combo3", "SpeedButton4", "SpeedButton6"},
        {"Combo4", "SpeedButton7", "SpeedButton8"}};
    for (const auto& [boxName, add, clear] : rows) {
      auto* box = fixture_->Find<TSortedComboBox>(boxName);
      // The four adds include a duplicate and an empty text: the list comes out sorted with the
      // empty entry first and both copies of b@x kept, and each add empties the box.
      for (const char* text : {"b@x", "A@x", "b@x", ""}) {
        box->SetText(text);
        Click(add);
      }
      QCOMPARE(box->Items(), (QStringList{"", "A@x", "b@x", "b@x"}));
      QCOMPARE(box->Text(), QString());
      box->SetText("shown");
      // The clear button empties both the shown text and the list.
      Click(clear);
      QCOMPARE(box->Text(), QString());
      QCOMPARE(box->count(), 0);
    }
    QVERIFY(fixture_->Dialogs().errors.empty());
  }

  void pickingAnEntryPutsItIntoTheBox() {
    for (const char* name : {"Combo", "Combo1", "Combo2", "Combo3", "Combo4"}) {
      auto* box = fixture_->Find<TSortedComboBox>(name);
      box->SetItems({"first entry", "second entry"});
      box->SetText("typed");
      box->showPopup();
      QAbstractItemView* view = box->view();
      // The popup appears asynchronously, so the click waits until its view is visible.
      QTRY_VERIFY(view->isVisible());
      const QModelIndex second = view->model()->index(1, 0);
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second).center());
      QTRY_COMPARE(box->Text(), QStringLiteral("second entry"));
      // Picking only fills the box; the list keeps its two entries and gains nothing.
      QCOMPARE(box->Items(), (QStringList{"first entry", "second entry"}));
    }
  }

  void openReadsAnyFileAsPlainText() {
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    const QString path = fixture_->WorkPath("letter.rtf");
    // The bytes are not UTF-8 and are read through the Russian locale's code page; the RTF markup
    // stays as text and each CRLF becomes a single newline.
    fixture_->WriteFile(path, "{\\rtf1 \xCF\xF0\xE8\xE2\xE5\xF2}\r\nline 2\r\n");
    // The second answer is empty, so the second open acts as a cancelled dialog.
    fixture_->Dialogs().fileAnswers = {path, QString()};
    Trigger("N2");
    QCOMPARE(Editor().toPlainText(), QStringLiteral("{\\rtf1 Привет}\nline 2\n"));
    Trigger("N2");  // cancelled: the editor keeps its text
    QCOMPARE(Editor().toPlainText(), QStringLiteral("{\\rtf1 Привет}\nline 2\n"));

    // The setup of the first open dialog shows the filter list and the txt default suffix.
    const auto& setup = fixture_->Dialogs().fileSetups.front();
    QCOMPARE(quillet::QtFilterText(setup.filters),
             QStringLiteral("TXT файлы (*.txt);;RTF файлы (*.rtf);;HTM файлы (*.htm);;"
                            "HTML файлы (*.html);;SHTML файлы (*.shtml);;Все файлы (*.*)"));
    QCOMPARE(setup.defaultSuffix, QStringLiteral("txt"));
  }

  void openReadsUtf8FilesAsText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // A byte-order mark is dropped and CRLF becomes a newline; without a mark, valid UTF-8 is
    // still taken as UTF-8, and bytes that are not UTF-8 fall back to the code page.
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBF\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\r\n") << QStringLiteral("файл\n");
    QTest::newRow("UTF-8 without mark")
        << QByteArray("\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB \xF0\x9F\x98\x80") << QStringLiteral("файл 😀");
    QTest::newRow("ANSI that is no UTF-8") << QByteArray("\xF4\xE0\xE9\xEB") << QStringLiteral("файл");
    QTest::newRow("ASCII stays ASCII") << QByteArray("plain") << QStringLiteral("plain");
  }

  void openReadsUtf8FilesAsText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    const QString path = fixture_->WorkPath("letter.txt");
    fixture_->WriteFile(path, bytes.toStdString());
    fixture_->Dialogs().fileAnswers = {path};
    Trigger("N2");
    QCOMPARE(Editor().toPlainText(), text);
  }

  // The first line holds characters the Russian code page lacks, so the saved file is a byte-order
  // mark plus UTF-8 with CRLF between lines, and opening it again gives the same text back.
  void saveKeepsWhatTheCodePageLacksAndOpensItAgain() {
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    const QString firstLine = QStringLiteral("Тест 😀 日本 αβγ");
    const QString text = firstLine + "\nконец";
    Editor().setPlainText(text);
    const QString path = fixture_->WorkPath("letter.txt");
    fixture_->Dialogs().fileAnswers = {path, path};
    Trigger("N3");
    QCOMPARE(fixture_->ReadFile(path),
             "\xEF\xBB\xBF" + quillet::ToUtf8(firstLine) + "\r\n" + quillet::ToUtf8("конец"));
    Editor().clear();
    Trigger("N2");
    QCOMPARE(Editor().toPlainText(), text);
  }

  void openOfAMissingFileShowsTheErrorAndKeepsTheText() {
    Editor().setPlainText("kept");
    fixture_->Dialogs().fileAnswers = {fixture_->WorkPath("absent.txt")};
    Trigger("N2");
    QCOMPARE(Editor().toPlainText(), QStringLiteral("kept"));
    QCOMPARE(fixture_->Dialogs().errors.size(), std::size_t(1));
    const QString text = fixture_->Dialogs().errors.front().text;
    const QString unreadable = QStringLiteral(
        "Файл не удалось прочитать: проверьте, что он есть и что у вас есть право его читать.\n\n");
    // The error starts with the Russian explanation and a blank line, then the detail naming the
    // path.
    QVERIFY2(text.startsWith(unreadable + "Cannot open file \"" +
                             fixture_->WorkPath("absent.txt") + "\". "),
             qPrintable(text));
  }

  void saveWritesPlainTextAndAddsTheDefaultExtension() {
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    Editor().setPlainText("Привет\n\nline 3");
    // The first name has no extension and gets the default suffix HTML; the second keeps its own
    // .rtf.
    fixture_->Dialogs().fileAnswers = {fixture_->WorkPath("letter"), fixture_->WorkPath("page.rtf")};
    Trigger("N3");
    Trigger("N3");
    // Both files hold the same code-page bytes with CRLF and no byte-order mark, whatever their
    // extension.
    const std::string expected = "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\r\nline 3";
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("letter.HTML")), expected);
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("page.rtf")), expected);
    QCOMPARE(fixture_->Dialogs().fileSetups.front().defaultSuffix, QStringLiteral("HTML"));
    QCOMPARE(quillet::QtFilterText(fixture_->Dialogs().fileSetups.front().filters),
             QStringLiteral("*.html (*.html);;*.txt (*.txt);;*.rtf (*.rtf);;Любые файлы (*.*)"));

    // A path under folders that do not exist cannot be created, which gives exactly one write
    // error.
    fixture_->Dialogs().fileAnswers = {fixture_->WorkPath("no/such/folder/x.txt")};
    Trigger("N3");
    QCOMPARE(fixture_->Dialogs().errors.size(), std::size_t(1));
    const QString unwritable = QStringLiteral(
        "Файл не удалось записать: проверьте право записи в его папку и свободное место на "
        "диске.\n\n");
    const QString shown = fixture_->Dialogs().errors.front().text;
    QVERIFY2(shown.startsWith(unwritable + "Cannot create file \""), qPrintable(shown));
  }

  void fontAppliesToTheSelectionAndIsOfferedAgain() {
    Editor().setPlainText("plain bold");
    QFont bold = Editor().font();
    bold.setBold(true);
    bold.setUnderline(true);
    // The second answer is a cancel, so the second N4 changes nothing but still records what was
    // offered.
    fixture_->Dialogs().fontAnswers = {FontChoice{bold, Qt::red}, std::nullopt};
    // [6, 10) is the word "bold"; position 8 lies inside it and position 3 inside "plain".
    Select(6, 10);
    Trigger("N4");
    Trigger("N4");
    QTextCursor inside(Editor().document());
    inside.setPosition(8);
    QVERIFY(inside.charFormat().font().bold());
    QVERIFY(inside.charFormat().font().underline());
    QCOMPARE(inside.charFormat().foreground().color(), QColor(Qt::red));
    inside.setPosition(3);
    QVERIFY(!inside.charFormat().font().bold());
    const auto& offered = fixture_->Dialogs().fontsOffered;
    QCOMPARE(offered.size(), std::size_t(2));
    // The first dialog is offered black, and the second is offered the bold font and red colour
    // chosen before.
    QCOMPARE(offered[0].color, QColor(Qt::black));
    QVERIFY(offered[1].font.bold());
    QCOMPARE(offered[1].color, QColor(Qt::red));
  }

  void colourSetsTheEditorBackgroundAndIsOfferedAgain() {
    fixture_->Dialogs().colorAnswers = {QColor(Qt::yellow), std::nullopt};
    Trigger("N5");
    Trigger("N5");
    // The cancelled second dialog leaves the yellow background set by the first.
    QCOMPARE(Editor().palette().color(QPalette::Base), QColor(Qt::yellow));
    QCOMPARE(fixture_->Dialogs().colorsOffered,
             (std::vector<QColor>{QColor(Qt::black), QColor(Qt::yellow)}));
  }

  void aboutBoxTellsWhatTheProgramIs() {
    Trigger("N1");
    QCOMPARE(fixture_->Dialogs().abouts.size(), std::size_t(1));
    const auto& about = fixture_->Dialogs().abouts.front();
    QCOMPARE(about.caption, QStringLiteral("О..."));
    // The About text is checked at both ends and must be one line with no newline in it.
    QVERIFY(about.text.startsWith(
        "Программа Quillet 1.0 является помощником в деле отправки Вами электронной почты. "));
    QVERIFY(about.text.endsWith(
        " Дата её выхода: 01.02.2003. Сейчас я занимаюсь разработкой настоящей почтовой проги."));
    QVERIFY(!about.text.contains('\n'));
  }
};

QTEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
