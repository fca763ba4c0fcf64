// The window as the user first meets it: its controls, the right-click menu,
// what it restores at start and saves at close, and how errors are shown.

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "WindowTestSupport.h"
#include "app/window/AnsiBridge.h"
#include "app/window/SortedComboBox.h"
#include "platform/Errors.h"
#include "platform/SystemLocale.h"

using quillet::TSortedComboBox;
using quillet::testing::WindowFixture;

namespace {

// The subjects the Combo list holds on a first run, in the sorted order the box gives them back.
const QStringList kLaunchSubjects = {
    QStringLiteral("От меня, любимого (любимой) - нужное подчеркнуть"), QStringLiteral("Письмецо"),
    QStringLiteral("Послание"), QStringLiteral("Сообщение")};
// The built-in greetings for Combo1, in sorted order; the trailing blanks of the first two are
// part of the items.
const QStringList kGreetings = {QStringLiteral("Здравствуйте, "),
                                QStringLiteral("Здравствуйте, глубокоуважаемый и глубокопочитаемый "),
                                QStringLiteral("Привет,")};

// The built-in lists as the list files hold them: code page 1251, CR LF after each.
const std::string kLaunchSubjectsFile =
    "\xCE\xF2 \xEC\xE5\xED\xFF, \xEB\xFE\xE1\xE8\xEC\xEE\xE3\xEE (\xEB\xFE\xE1\xE8\xEC\xEE\xE9) - "
    "\xED\xF3\xE6\xED\xEE\xE5 \xEF\xEE\xE4\xF7\xE5\xF0\xEA\xED\xF3\xF2\xFC\r\n"
    "\xCF\xE8\xF1\xFC\xEC\xE5\xF6\xEE\r\n"
    "\xCF\xEE\xF1\xEB\xE0\xED\xE8\xE5\r\n"
    "\xD1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE5\r\n";
const std::string kGreetingsFile =
    "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9\xF2\xE5, \r\n"
    "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9\xF2\xE5, \xE3\xEB\xF3\xE1\xEE\xEA\xEE\xF3\xE2\xE0\xE6"
    "\xE0\xE5\xEC\xFB\xE9 \xE8 \xE3\xEB\xF3\xE1\xEE\xEA\xEE\xEF\xEE\xF7\xE8\xF2\xE0\xE5\xEC\xFB\xE9 \r\n"
    "\xCF\xF0\xE8\xE2\xE5\xF2,\r\n";

// The sorted combo box is tested first; buttons of either kind answer through QAbstractButton, and
// anything else, the editor RE1 among them, gives an empty string, so its row's empty text
// matches.
QString TextOf(QWidget* control) {
  if (auto* box = qobject_cast<TSortedComboBox*>(control)) return box->Text();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  return {};
}

}  // namespace

class FormTest : public QObject {
  Q_OBJECT

 private:
  // A new fixture for each test function, made in init and dropped in cleanup.
  std::unique_ptr<WindowFixture> fixture_;

 private slots:
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

  // One row per control: its object name, its geometry inside Panel1, its text and its tooltip,
  // each compared exactly, the leading blank in SpeedButton4's hint included.
  void controlsSitWhereTheFormPutsThem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    // The row is named after the control, so a failure names the control.
    auto row = [](const char* name, QRect geometry, const QString& text, const QString& hint) {
      QTest::newRow(name) << QString::fromLatin1(name) << geometry << text << hint;
    };
    row("Edit3", {56, 5, 177, 21}, "", "Сервак исходящих телег");
    row("Edit6", {56, 29, 177, 21}, "25", "Портира");
    row("Edit4", {56, 53, 177, 21}, "", "Логин");
    row("Edit5", {56, 77, 177, 21}, "", "Паролец, plz");
    row("Combo", {240, 8, 177, 21}, "", "Тема сообщения");
    row("Combo1", {240, 32, 177, 21}, "", "Вставка в тело письма");
    row("Button1", {240, 64, 177, 33}, "Запуск", "Запуск Outlook Express с указанными параметрами");
    row("Combo2", {56, 112, 177, 21}, "", "Адрес отправителя");
    row("SpeedButton3", {240, 112, 25, 22}, "", "Добавить адрес в список");
    row("SpeedButton5", {272, 112, 25, 22}, "", "Удалить адрес из списка");
    row("Combo3", {56, 136, 177, 21}, "", "Адрес получателя");
    row("SpeedButton4", {240, 136, 25, 22}, "", " Добавить адрес в список");
    row("SpeedButton6", {272, 136, 25, 22}, "", "Удалить адрес из списка");
    row("Combo4", {56, 160, 177, 21}, "", "Тема сообщения для Outlook Express");
    row("SpeedButton7", {240, 160, 25, 22}, "", "Добавить адрес в список");
    row("SpeedButton8", {272, 160, 25, 22}, "", "Удалить адрес из списка");
    row("Image1", {312, 112, 105, 73}, "", "");
    row("SpeedButton9", {8, 184, 41, 22}, "UTF8", "Перекодировка из АNSI в UTF8");
    row("SpeedButton10", {56, 184, 41, 22}, "ANSI", "UTF8 в ANSI");
    row("RE1", {8, 232, 409, 225}, "", "");
    row("SpeedButton1", {8, 464, 353, 25}, "Отправить письмо", "Отправить письмо (Ctrl+Enter)");
    row("SpeedButton2", {368, 464, 49, 25}, "Выход", "");
  }

  void controlsSitWhereTheFormPutsThem() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    auto* control = fixture_->Window().findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    // Each control sits directly on Panel1, so the geometries in the rows are in panel
    // coordinates.
    QCOMPARE(control->parentWidget()->objectName(), QStringLiteral("Panel1"));
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(TextOf(control), text);
    QCOMPARE(control->toolTip(), hint);
  }

  // The user may make the window bigger: the editor takes the room, the
  // buttons under it follow its bottom, everything above stays.
  void editorTakesTheRoomTheUserAdds() {
    // 100 pixels wider and 101 taller than the default size.
    quillet::TMainForm& window = fixture_->Window();
    window.resize(525, 600);
    // The editor takes the whole gain: 409+100 = 509 wide and 225+101 = 326 tall; polled because
    // the new size reaches the controls through a later layout pass.
    QTRY_COMPARE(fixture_->Find<QWidget>("RE1")->geometry(), QRect(8, 232, 509, 326));
    // The buttons under the editor move down by the same 101 pixels, from 464 to 565, but keep
    // their x, so SpeedButton2 stays at 368 rather than following the right edge.
    QCOMPARE(fixture_->Find<QWidget>("SpeedButton1")->geometry(), QRect(8, 565, 353, 25));
    QCOMPARE(fixture_->Find<QWidget>("SpeedButton2")->geometry(), QRect(368, 565, 49, 25));
    // Controls above the editor do not move.
    QCOMPARE(fixture_->Find<QWidget>("Combo4")->geometry(), QRect(56, 160, 177, 21));
    // The panel fills the window's whole client area.
    QCOMPARE(fixture_->Find<QWidget>("Panel1")->size(), QSize(525, 600));
    // Back at the minimum, every control returns to its original geometry.
    window.resize(425, 499);
    QTRY_COMPARE(fixture_->Find<QWidget>("RE1")->geometry(), QRect(8, 232, 409, 225));
    QCOMPARE(fixture_->Find<QWidget>("SpeedButton2")->geometry(), QRect(368, 464, 49, 25));
  }

  void labelsShowTheirCaptions() {
    const std::pair<const char*, QString> labels[] = {
        {"Label2", "Сервер:"}, {"Label5", "Порт:"}, {"Label3", "Логин:"},  {"Label4", "Пароль:"},
        {"Label1", "От кого:"}, {"Label8", "Кому:"}, {"Label6", "Тема:"}, {"Label7", "Текст письма:"}};
    for (const auto& [name, caption] : labels) {
      auto* label = fixture_->Find<QLabel>(name);
      QVERIFY2(label != nullptr, name);
      QCOMPARE(label->text(), caption);
      // Each caption label is 13 pixels tall.
      QCOMPARE(label->height(), 13);
    }
  }

  void windowIsTitledAndItsDefaultIsItsMinimum() {
    quillet::TMainForm& window = fixture_->Window();
    QCOMPARE(window.windowTitle(), QStringLiteral("Quillet 1.0"));
    // The default size is also the minimum, while a larger maximum keeps the window resizable;
    // there is no maximize button.
    QCOMPARE(window.size(), QSize(425, 499));
    QCOMPARE(window.minimumSize(), QSize(425, 499));
    QVERIFY(window.maximumHeight() > 499 && window.maximumWidth() > 425);
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!window.windowIcon().isNull());
    // The password field hides what is typed.
    QCOMPARE(fixture_->Find<QLineEdit>("Edit5")->echoMode(), QLineEdit::Password);
    // The send button is drawn flat until hovered; the list buttons are not.
    QVERIFY(fixture_->Find<QToolButton>("SpeedButton1")->autoRaise());
    QVERIFY(!fixture_->Find<QToolButton>("SpeedButton3")->autoRaise());
  }

  // Every control that takes input, in reading order: row by row, top to
  // bottom, each row left to right; then round to the first.
  void tabWalksEveryControlInReadingOrder() {
    quillet::TMainForm& window = fixture_->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Rows pair controls whose tops are close: Edit3 at y 5 with Combo at y 8, Edit6 at 29 with
    // Combo1 at 32, Edit4 at 53 with Button1 at 64; the closing Edit3 checks the wrap back to the
    // start.
    const char* order[] = {"Edit3",        "Combo",        "Edit6",         "Combo1",
                           "Edit4",        "Button1",      "Edit5",         "Combo2",
                           "SpeedButton3", "SpeedButton5", "Combo3",        "SpeedButton4",
                           "SpeedButton6", "Combo4",       "SpeedButton7",  "SpeedButton8",
                           "SpeedButton9", "SpeedButton10", "RE1",          "SpeedButton1",
                           "SpeedButton2", "Edit3"};
    fixture_->Find<QWidget>("Edit3")->setFocus();
    for (const char* name : order) {
      QWidget* expected = fixture_->Find<QWidget>(name);
      QWidget* focused = QApplication::focusWidget();
      // A child of the expected control may hold the focus, such as the line edit inside a combo
      // box, so that counts as reaching it.
      QVERIFY2(focused == expected || expected->isAncestorOf(focused),
               qPrintable(QStringLiteral("%1 expected, %2 has the focus")
                              .arg(name, focused ? focused->objectName() : QStringLiteral("nothing"))));
      // Tab goes to the widget that has the focus, since that is where a real key press would
      // land.
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    // Space on a focused button presses it.
    auto* add = fixture_->Find<QToolButton>("SpeedButton3");
    // Space on SpeedButton3 adds Combo2's text to Combo2's list.
    fixture_->Find<TSortedComboBox>("Combo2")->SetText("a@x");
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Space);
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo2")->Items(), QStringList{"a@x"});
  }

  // A click on a speed button leaves the focus, and so the editor's selection, where it was.
  void clickingASpeedButtonKeepsTheEditorsFocus() {
    quillet::TMainForm& window = fixture_->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* editor = fixture_->Find<QTextEdit>("RE1");
    editor->setFocus();
    QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton9"), Qt::LeftButton);
    // The speed buttons take focus from Tab but not from a click, so the editor keeps it.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));
  }

  void rightClickOnPanelOrEditorOpensTheMenu() {
    // Separators are skipped, so the captions and object names are compared without them.
    auto* menu = fixture_->Find<QMenu>("PopupMenu1");
    QVERIFY(menu != nullptr);
    QStringList captions;
    QStringList names;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      captions << action->text();
      names << action->objectName();
    }
    QCOMPARE(captions, (QStringList{"О...", "Открыть файл", "Сохранить файл", "Шрифт", "Цвет",
                                    "Сайт автора", "Мыло автора", "Вложить файлы…", "Копия (Cc)",
                                    "Скрытая копия (Bcc)", "Адрес для ответа (Reply-To)",
                                    "Найти сервер по адресу"}));
    QCOMPARE(names, (QStringList{"N1", "N2", "N3", "N4", "N5", "N6", "N7", "AttachFilesItem",
                                 "ShowCcItem", "ShowBccItem", "ShowReplyToItem", "FindServerItem"}));

    auto* panel = fixture_->Find<QWidget>("Panel1");
    auto* editor = fixture_->Find<QTextEdit>("RE1");
    // The events are sent straight to the panel and to the editor's viewport, the widget that gets
    // mouse events inside a QTextEdit.
    const std::pair<QWidget*, QPoint> spots[] = {{panel, QPoint(300, 80)},
                                                  {editor->viewport(), QPoint(20, 20)}};
    for (const auto& [target, spot] : spots) {
      QContextMenuEvent event(QContextMenuEvent::Mouse, spot, target->mapToGlobal(spot));
      QApplication::sendEvent(target, &event);
      QTRY_VERIFY(menu->isVisible());
      // The menu is hidden after each spot, so the next check sees it opened again.
      menu->hide();
    }
  }

  void firstRunShowsDefaultsAndExitWritesEveryFile() {
    // The locale is held through the start and the close, because the list files written below are
    // compared byte for byte in a code page.
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    quillet::TMainForm& window = fixture_->Window();
    for (const char* name : {"Edit3", "Edit4", "Edit5"}) {
      QCOMPARE(fixture_->Find<QLineEdit>(name)->text(), QString());
    }
    QCOMPARE(fixture_->Find<QLineEdit>("Edit6")->text(), QStringLiteral("25"));
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo")->Items(), kLaunchSubjects);
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo1")->Items(), kGreetings);
    for (const char* name : {"Combo", "Combo1", "Combo2", "Combo3", "Combo4"}) {
      QCOMPARE(fixture_->Find<TSortedComboBox>(name)->Text(), QString());
    }
    for (const char* name : {"Combo2", "Combo3", "Combo4"}) {
      // The three address lists start with no items at all, not even an empty one.
      QCOMPARE(fixture_->Find<TSortedComboBox>(name)->count(), 0);
    }

    // SpeedButton2, the exit button; the window is polled until it is hidden.
    QTest::mouseClick(fixture_->Find<QToolButton>("SpeedButton2"), Qt::LeftButton);
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(fixture_->Dialogs().errors.empty());
    // With no list files present, the close writes the built-in lists in full.
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("Theme1.txt")), kLaunchSubjectsFile);
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("Body.txt")), kGreetingsFile);
    for (const char* name : {"From.txt", "To.txt", "Theme.txt"}) {
      // An empty list gives an empty file, not an absent one.
      QCOMPARE(fixture_->ReadFile(fixture_->WorkPath(name)), std::string());
    }
    const std::string settings = fixture_->ReadFile(fixture_->ProgramPath("Quillet.ini"));
    // The port field's default 25 is saved under [PORT], while the empty password and the empty
    // subject text still get their keys.
    for (const char* line : {"[PORT]", "Pop3Port=25", "[NOCH]", "Par=", "[THEME1]", "Theme1="}) {
      QVERIFY2(settings.find(line) != std::string::npos, line);
    }
    // The settings go to the program folder and never to the current folder.
    QVERIFY(!QFileInfo::exists(fixture_->WorkPath("Quillet.ini")));
  }

  void restoresTextsAndListsFromFiles() {
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    // A port that is not a number and a password holding a blank and an @ are read in without an
    // error and shown as they stand.
    fixture_->WriteFile(fixture_->ProgramPath("Quillet.ini"),
                        "[FROM]\r\nFrom=me@here.example\r\n[TO]\r\nTo=\xC8\xE2\xE0\xED <ivan@x.example>\r\n"
                        "[PORT]\r\nPop3Port=abc\r\n[NOCH]\r\nPar=p@ss word\r\n[THEME1]\r\nTheme1=free text\r\n");
    // LF line ends and no newline after the last line still give two items, which then sort.
    fixture_->WriteFile(fixture_->WorkPath("From.txt"), "b@x\na@x");
    // The duplicate z@x is kept, and the trailing empty line becomes an empty item that sorts
    // first.
    fixture_->WriteFile(fixture_->WorkPath("To.txt"), "z@x\r\nB@x\r\nz@x\r\n\r\n");
    // An existing empty Body.txt replaces the built-in greetings, leaving Combo1 empty, while the
    // absent Theme1.txt leaves the built-in subjects in place.
    fixture_->WriteFile(fixture_->WorkPath("Body.txt"), "");
    fixture_->Window();

    auto* from = fixture_->Find<TSortedComboBox>("Combo2");
    auto* to = fixture_->Find<TSortedComboBox>("Combo3");
    QCOMPARE(from->Items(), (QStringList{"a@x", "b@x"}));
    QCOMPARE(from->Text(), QStringLiteral("me@here.example"));
    QCOMPARE(to->Items(), (QStringList{"", "B@x", "z@x", "z@x"}));
    // The To value stored in the code page comes back as this Unicode text.
    QCOMPARE(to->Text(), QStringLiteral("Иван <ivan@x.example>"));
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo1")->count(), 0);
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo")->Items(), kLaunchSubjects);
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo")->Text(), QStringLiteral("free text"));
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo4")->count(), 0);
    QCOMPARE(fixture_->Find<QLineEdit>("Edit6")->text(), QStringLiteral("abc"));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit5")->text(), QStringLiteral("p@ss word"));
    QVERIFY(fixture_->Dialogs().errors.empty());

    // The title-bar close box saves as "Выход" does.
    fixture_->Window().close();
    QVERIFY(!fixture_->Window().isVisible());
    // Each list is written back sorted, with CR LF after every item, the empty item as an empty
    // first line.
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("From.txt")), std::string("a@x\r\nb@x\r\n"));
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("To.txt")), std::string("\r\nB@x\r\nz@x\r\nz@x\r\n"));
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("Body.txt")), std::string());
    const std::string settings = fixture_->ReadFile(fixture_->ProgramPath("Quillet.ini"));
    // The non-numeric port, the password and the code-page To value come back unchanged.
    QVERIFY(settings.find("Pop3Port=abc") != std::string::npos);
    QVERIFY(settings.find("Par=p@ss word") != std::string::npos);
    QVERIFY(settings.find("To=\xC8\xE2\xE0\xED <ivan@x.example>") != std::string::npos);
  }

  // An installed program's folder is not writable and it is usually started
  // from the home folder: its lists go beside its settings file.
  void listsLiveBesideASettingsFileInTheConfigFolder() {
    // With the program folder read-only, settings and lists live under config/quillet in the work
    // folder, and a From.txt there wins over one in the current folder.
    fixture_->MakeProgramFolderUnwritable();
    QVERIFY(QDir(fixture_->WorkPath("")).mkpath("config/quillet"));
    fixture_->WriteFile(fixture_->WorkPath("config/quillet/From.txt"), "kept@x\r\n");
    fixture_->WriteFile(fixture_->WorkPath("From.txt"), "ignored@x\r\n");
    fixture_->Window();
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo2")->Items(), QStringList{"kept@x"});

    fixture_->Window().close();
    QVERIFY(fixture_->Dialogs().errors.empty());
    // Every file, the settings included, lands in that folder.
    for (const char* name : {"Quillet.ini", "Theme1.txt", "Body.txt", "From.txt", "To.txt", "Theme.txt"}) {
      QVERIFY2(QFileInfo::exists(fixture_->WorkPath(QStringLiteral("config/quillet/") + name)), name);
    }
    // No list is written to the current folder, and its From.txt keeps its bytes.
    QVERIFY(!QFileInfo::exists(fixture_->WorkPath("To.txt")));
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("From.txt")), std::string("ignored@x\r\n"));
  }

  // A list reads case-insensitively in the locale's order, duplicates kept,
  // equal entries in the order they came; a long list set at once and
  // entries added one by one land in the same places.
  void listsSortCaseInsensitivelyAndAlikeSetOrAdded() {
    // The sort compares characters case-insensitively, not numeric values, so "10" comes before
    // "9" and Latin before Cyrillic; equal items such as b and B or А and а stay in arrival order,
    // and both "a" items are kept.
    const QStringList items = {"b", "А", "a", "Б", "B", "а", "10", "9", "a"};
    const QStringList sorted = {"10", "9", "a", "a", "b", "B", "А", "а", "Б"};
    fixture_->Window();
    auto* set = fixture_->Find<TSortedComboBox>("Combo");
    set->SetText(QStringLiteral("kept"));
    set->SetItems(items);
    QCOMPARE(set->Items(), sorted);
    // Setting the items keeps the text already in the box.
    QCOMPARE(set->Text(), QStringLiteral("kept"));
    auto* added = fixture_->Find<TSortedComboBox>("Combo1");
    // The built-in greetings are cleared first, so only the added items are compared.
    added->ClearAll();
    for (const QString& item : items) added->AddItem(item);
    QCOMPARE(added->Items(), sorted);
  }

  // Text the code page lacks turns the files that hold it into UTF-8 behind a
  // byte-order mark; every other file keeps its ANSI bytes.
  void unicodeSurvivesCloseAndRestart() {
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    // Emoji, ideographs and Greek fall outside the code page, forcing UTF-8 on every file that
    // holds this subject.
    const QString subject = QStringLiteral("Тест 😀 日本 αβγ конец");
    const QString recipient = QStringLiteral("Иван <ivan@x.example>");
    fixture_->Window();
    auto* theme = fixture_->Find<TSortedComboBox>("Combo4");
    // The subject goes both into Combo4's list, saved in Theme.txt, and into its text, saved in
    // the settings.
    theme->SetItems({subject, QStringLiteral("Тема")});
    theme->SetText(subject);
    fixture_->Find<TSortedComboBox>("Combo3")->SetText(recipient);
    fixture_->Find<TSortedComboBox>("Combo3")->AddItem(recipient);
    fixture_->Window().close();
    QVERIFY(fixture_->Dialogs().errors.empty());

    const std::string utf8Subject = quillet::ToUtf8(subject);
    // Theme.txt becomes a byte-order mark followed by UTF-8, and the whole file switches, so even
    // "Тема", which the code page holds, is written in UTF-8; it sorts before the subject.
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("Theme.txt")),
             "\xEF\xBB\xBF" + quillet::ToUtf8("Тема") + "\r\n" + utf8Subject + "\r\n");
    const std::string settings = fixture_->ReadFile(fixture_->ProgramPath("Quillet.ini"));
    // The settings file holds the subject, so it too starts with the mark, and its To value is
    // written in UTF-8 as well.
    QVERIFY(settings.starts_with("\xEF\xBB\xBF["));
    QVERIFY(settings.find("\r\nTheme=" + utf8Subject + "\r\n") != std::string::npos);
    QVERIFY(settings.find("\r\nTo=" + quillet::ToUtf8(recipient) + "\r\n") != std::string::npos);
    // To.txt holds only text the code page has, so it keeps its ANSI bytes.
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("To.txt")),
             std::string("\xC8\xE2\xE0\xED <ivan@x.example>\r\n"));
    // The built-in subject list is written exactly as on a first run.
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("Theme1.txt")), kLaunchSubjectsFile);

    // A new window reads back what the close wrote.
    fixture_->CloseWindow();
    fixture_->Window();
    theme = fixture_->Find<TSortedComboBox>("Combo4");
    QCOMPARE(theme->Text(), subject);
    QCOMPARE(theme->Items(), (QStringList{QStringLiteral("Тема"), subject}));
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo3")->Text(), recipient);
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo3")->Items(), QStringList{recipient});

    // Once the subject fits the code page again, the settings file is ANSI again.
    theme->SetText(QStringLiteral("Тема"));
    // Without the mark the settings file is ANSI again, and its Theme value is checked in
    // code-page bytes.
    fixture_->Window().close();
    const std::string ansiSettings = fixture_->ReadFile(fixture_->ProgramPath("Quillet.ini"));
    QVERIFY(ansiSettings.starts_with("["));
    QVERIFY(ansiSettings.find("\r\nTheme=\xD2\xE5\xEC\xE0\r\n") != std::string::npos);
  }

  // A folder in the place of a list file: told once at start, never written;
  // the close saves every other file and asks, No keeps the window, Yes closes.
  void listFileThatIsAFolderIsToldAtStartAndAskedAboutAtClose() {
    // Theme.txt exists beforehand, so the save must append to it.
    fixture_->WriteFile(fixture_->WorkPath("Theme.txt"), "kept\r\n");
    // To.txt is a folder with a folder inside it, and it must still be a folder with its content
    // after the closes.
    QVERIFY(QDir(fixture_->WorkPath("")).mkpath("To.txt/inside"));
    quillet::TMainForm& window = fixture_->Window();
    // List files are found through the current folder, so the expected path is built from it.
    const QString toPath = QDir::current().absoluteFilePath("To.txt");
    // The unreadable list is reported once at start, the exact system error on its own line.
    QCOMPARE(fixture_->Dialogs().errors.size(), std::size_t(1));
    const auto& told = fixture_->Dialogs().errors.front();
    QCOMPARE(told.caption, QStringLiteral("Quillet 1.0"));
    QVERIFY2(told.text.contains("\r\nCannot open file \"" + toPath + "\". Is a directory"),
             qPrintable(told.text));
    // The added item makes Theme.txt need saving.
    fixture_->Find<TSortedComboBox>("Combo4")->AddItem("new");

    // No answer is queued, and the window stays open, as after a No; the start error is not shown
    // again.
    window.close();
    QVERIFY(window.isVisible());
    QCOMPARE(fixture_->Dialogs().errors.size(), std::size_t(1));
    QCOMPARE(fixture_->Dialogs().questions.size(), std::size_t(1));
    const auto& asked = fixture_->Dialogs().questions.front();
    QCOMPARE(asked.caption, QStringLiteral("Quillet 1.0"));
    // The question opens with the singular sentence and then the exact failure for To.txt.
    QVERIFY2(asked.text.startsWith(QStringLiteral("Не удалось сохранить файл:\nCannot create file \"") +
                                   toPath + "\". "),
             qPrintable(asked.text));
    // The question speaks only of files.
    QVERIFY2(!asked.text.contains(QStringLiteral("письмо")), qPrintable(asked.text));
    // Every other file was saved before the question.
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("Theme.txt")), std::string("kept\r\nnew\r\n"));
    // The settings are written despite the failed list.
    QVERIFY(fixture_->ReadFile(fixture_->ProgramPath("Quillet.ini")) != "<missing>");

    // A Yes is queued, so the next close goes through.
    fixture_->Dialogs().yesNoAnswers.push_back(true);
    window.close();
    QVERIFY(!window.isVisible());
    // The second close asks again but shows no new error.
    QCOMPARE(fixture_->Dialogs().questions.size(), std::size_t(2));
    QCOMPARE(fixture_->Dialogs().errors.size(), std::size_t(1));
    QVERIFY(QFileInfo(fixture_->WorkPath("To.txt/inside")).isDir());
  }

  // Five list files that are folders: one question names all five, and Yes
  // to it closes.
  void everyUnwritableFileIsNamedInOneQuestion() {
    // With all five lists failing, the question opens with the plural sentence and names each
    // path.
    const char* lists[] = {"Theme1.txt", "Body.txt", "From.txt", "To.txt", "Theme.txt"};
    for (const char* name : lists) QVERIFY(QDir(fixture_->WorkPath("")).mkpath(name));
    quillet::TMainForm& window = fixture_->Window();
    fixture_->Dialogs().yesNoAnswers.push_back(true);
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(fixture_->Dialogs().questions.size(), std::size_t(1));
    const QString asked = fixture_->Dialogs().questions.front().text;
    QVERIFY2(asked.startsWith(QStringLiteral("Не удалось сохранить файлы:\n")), qPrintable(asked));
    for (const char* name : lists) {
      const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(name));
      QVERIFY2(asked.contains("\nCannot create file \"" + path + "\". "), qPrintable(asked));
    }
    // The settings are saved anyway.
    QVERIFY(fixture_->ReadFile(fixture_->ProgramPath("Quillet.ini")) != "<missing>");
  }

  // Failures the user meets get a Russian sentence above the exact text;
  // others show the exact text alone.
  void errorBoxShowsTheMessageWithItsPeriodRule_data() {
    // kind chooses the exception thrown: 0 a socket error, 1 a conversion error, 2 an abort, 3 a
    // plain exception.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    // A message ending in a letter or a digit gets a period; one already ending in a period, a
    // closing bracket or a blank is left as it is.
    QTest::newRow("refused connection keeps its one period")
        << 0 << QByteArray("Socket Error # 10061\r\nConnection refused.")
        << QStringLiteral("Сервер отказался от соединения: проверьте имя сервера и номер порта "
                          "(обычно 25, 465 или 587).\n\n"
                          "Socket Error # 10061\r\nConnection refused.");
    QTest::newRow("conversion message ends in a letter") << 1
        << QByteArray("'abc' is not a valid integer value")
        << QStringLiteral("Порт должен быть числом от 1 до 65535: исправьте поле «Порт».\n\n"
                          "'abc' is not a valid integer value.");
    QTest::newRow("digit gets a period") << 3 << QByteArray("code 5") << QStringLiteral("code 5.");
    QTest::newRow("closing bracket stays") << 3 << QByteArray("(x)") << QStringLiteral("(x)");
    QTest::newRow("trailing blank stays") << 3 << QByteArray("x ") << QStringLiteral("x ");
    // Rows without advice show the message alone: bytes that are not UTF-8 are read in the code
    // page, and valid UTF-8 is read as UTF-8.
    QTest::newRow("Cyrillic from the code page") << 3 << QByteArray("\xCE\xF8\xE8\xE1\xEA\xE0")
        << QStringLiteral("Ошибка.");
    QTest::newRow("code page text with bytes below 0xC0") << 3
        << QByteArray("\xAB\xB8\xEB\xEA\xE0\xBB \xB9 5") << QStringLiteral("«ёлка» № 5.");
    QTest::newRow("UTF-8 from the library") << 3 << QStringLiteral("Домен «почта.рф»").toUtf8()
        << QStringLiteral("Домен «почта.рф».");
    // A message that stops in the middle of a UTF-8 sequence is not valid UTF-8 as a whole, so it
    // is read in the code page.
    QTest::newRow("cut-off UTF-8 is read as the code page") << 3 << QByteArray("x \xD0")
        << QStringLiteral("x Р.");
    // The advice is UTF-8 while the exact text under it is in the code page.
    QTest::newRow("code page text under the advice") << 1
        << QByteArray("'\xE0\xE1\xE2' is not a valid integer value")
        << QStringLiteral("Порт должен быть числом от 1 до 65535: исправьте поле «Порт».\n\n"
                          "'абв' is not a valid integer value.");
    // A null expected text means no box at all.
    QTest::newRow("silent abort shows nothing") << 2 << QByteArray("Operation aborted") << QString();
  }

  void errorBoxShowsTheMessageWithItsPeriodRule() {
    QFETCH(int, kind);
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    quillet::ScopedSystemLocale russian("ru_RU.UTF-8");
    quillet::TMainForm& window = fixture_->Window();
    const std::string text = message.toStdString();
    // Dispatch runs the callable and returns whether it finished; any other kind falls through to
    // the abort.
    const bool completed = window.Dispatch([&] {
      if (kind == 0) throw quillet::EQlSocketError(10061, text);
      if (kind == 1) throw quillet::EConvertError(text);
      if (kind == 3) throw quillet::EQlException(text);
      throw quillet::EAbort(text);
    });
    QVERIFY(!completed);
    const auto& errors = fixture_->Dialogs().errors;
    // The abort row: no box was shown.
    if (shown.isNull()) {
      QVERIFY(errors.empty());
      return;
    }
    QCOMPARE(errors.size(), std::size_t(1));
    QCOMPARE(errors.front().caption, QStringLiteral("Quillet 1.0"));
    QCOMPARE(errors.front().text, shown);
    // An error leaves the window open.
    QVERIFY(window.isVisible());
  }
};

QTEST_MAIN(FormTest)
#include "FormTest.moc"
