// The rows of copies, blind copies and the reply address: shown on demand
// below the subject, the window growing by their height and shrinking again
// when they are left empty; Tab and Ctrl+Enter take them in; the draft and
// the remembered lists keep them; the send and the mail-client launch use them.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "WindowTestSupport.h"
#include "app/window/SendRunner.h"
#include "app/window/SortedComboBox.h"
#include "support/AiosmtpdServer.h"

using quillet::TSortedComboBox;
using quillet::testing::AiosmtpdServer;
using quillet::testing::OpenedUrls;
using quillet::testing::WindowFixture;

namespace {

constexpr int kRowHeight = 24;

// The controls below the rows and where they are at the default size.
const std::pair<const char*, QRect> kBelowRows[] = {
    {"SpeedButton9", {8, 184, 41, 22}}, {"SpeedButton10", {56, 184, 41, 22}},
    {"RE1", {8, 232, 409, 225}},        {"SpeedButton1", {8, 464, 353, 25}},
    {"SpeedButton2", {368, 464, 49, 25}}};

}  // namespace

class CopiesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> fixture_;

  TSortedComboBox* Box(const char* name) { return fixture_->Find<TSortedComboBox>(name); }
  QWidget* Row(const char* name) { return fixture_->Find<QWidget>(name); }
  void Trigger(const char* name) { fixture_->Find<QAction>(name)->trigger(); }
  // Every control below the rows sits lower by shift; the editor is taller
  // by growth and the buttons under it lower by as much.
  void CheckBelowRows(int shift, int growth = 0) {
    for (const auto& [name, at] : kBelowRows) {
      QRect expected = at.translated(0, shift);
      const QByteArray control(name);
      if (control == "RE1") expected.setHeight(at.height() + growth);
      if (control == "SpeedButton1" || control == "SpeedButton2") expected.translate(0, growth);
      QCOMPARE(fixture_->Find<QWidget>(name)->geometry(), expected);
    }
  }
  static bool HasFocus(const QWidget* widget) {
    const QWidget* focused = QApplication::focusWidget();
    return focused != nullptr && (focused == widget || widget->isAncestorOf(focused));
  }

 private slots:
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

  // Asked for from the recipient box's button menu or the right-click menu,
  // a row opens below the subject with the focus in it; the window grows by
  // the row and gets back its default size when the rows are left empty.
  void rowsOpenOnDemandGrowTheWindowAndCloseWhenLeftEmpty() {
    quillet::TMainForm& window = fixture_->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.size(), QSize(425, 499));
    for (const char* row : {"CcRow", "BccRow", "ReplyToRow"}) QVERIFY(!Row(row)->isVisible());
    QVERIFY(Box("Combo3")->lineEdit()->actions().contains(fixture_->Find<QAction>("CopiesButton")));
    auto* menu = fixture_->Find<QMenu>("CopiesMenu");
    QCOMPARE(menu->actions().size(), 3);
    Trigger("CopiesButton");
    QTRY_VERIFY(menu->isVisible());
    menu->hide();

    Trigger("ShowBccItem");
    QTRY_COMPARE(window.height(), 499 + kRowHeight);
    QVERIFY(Row("BccRow")->isVisible());
    QCOMPARE(Row("BccRow")->mapTo(&window, QPoint(0, 0)), QPoint(0, 184));
    QCOMPARE(Box("BccBox")->geometry(), QRect(56, 0, 177, 21));
    // Each caption ends before its box begins.
    for (const char* label : {"CcLabel", "BccLabel", "ReplyToLabel"}) {
      QVERIFY2(fixture_->Find<QLabel>(label)->geometry().right() < 56, label);
    }
    QVERIFY(HasFocus(Box("BccBox")));
    CheckBelowRows(kRowHeight);

    // A row above it opens in its place; the one below moves down.
    QTest::keyClicks(Box("BccBox")->lineEdit(), "h@x");
    Trigger("ShowCcItem");
    QTRY_COMPARE(window.height(), 499 + 2 * kRowHeight);
    QVERIFY(HasFocus(Box("CcBox")));
    QCOMPARE(Row("CcRow")->mapTo(&window, QPoint(0, 0)), QPoint(0, 184));
    QCOMPARE(Row("BccRow")->mapTo(&window, QPoint(0, 0)), QPoint(0, 208));
    CheckBelowRows(2 * kRowHeight);
    QCOMPARE(window.minimumHeight(), 499 + 2 * kRowHeight);

    // Left empty, the Cc row goes; the Bcc row keeps its text and moves up.
    fixture_->Find<QTextEdit>("RE1")->setFocus();
    QTRY_COMPARE(window.height(), 499 + kRowHeight);
    QVERIFY(!Row("CcRow")->isVisible());
    QCOMPARE(Row("BccRow")->mapTo(&window, QPoint(0, 0)), QPoint(0, 184));

    // Emptied, the row stays while the focus is in it; left, it goes and
    // the window is as it was.
    Box("BccBox")->setFocus();
    Box("BccBox")->lineEdit()->clear();
    QVERIFY(Row("BccRow")->isVisible());
    fixture_->Find<QTextEdit>("RE1")->setFocus();
    QTRY_COMPARE(window.height(), 499);
    QVERIFY(!Row("BccRow")->isVisible());
    CheckBelowRows(0);
    QCOMPARE(window.minimumSize(), QSize(425, 499));
  }

  // The user may make the window taller; the editor takes the height.
  void aTallerWindowGivesTheEditorTheHeight() {
    quillet::TMainForm& window = fixture_->Window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(425, 599);
    QTRY_COMPARE(fixture_->Find<QWidget>("RE1")->height(), 325);
    CheckBelowRows(0, 100);
    Box("ReplyToBox")->SetText("desk@example.ru");
    QTRY_COMPARE(window.height(), 599 + kRowHeight);
    CheckBelowRows(kRowHeight, 100);
  }

  void tabWalksTheShownRowsBetweenTheSubjectAndUtf8() {
    quillet::TMainForm& window = fixture_->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Box("CcBox")->SetText("c@x");
    Box("ReplyToBox")->SetText("r@x");
    Box("Combo4")->setFocus();
    const char* order[] = {"Combo4",     "SpeedButton7", "SpeedButton8",  "CcBox",
                           "CcAdd",      "CcRemove",     "ReplyToBox",    "ReplyToAdd",
                           "ReplyToRemove", "SpeedButton9"};
    for (const char* name : order) {
      QWidget* expected = fixture_->Find<QWidget>(name);
      QWidget* focused = QApplication::focusWidget();
      QVERIFY2(focused == expected || expected->isAncestorOf(focused),
               qPrintable(QStringLiteral("%1 expected, %2 has the focus")
                              .arg(name, focused ? focused->objectName() : QStringLiteral("nothing"))));
      QTest::keyClick(focused, Qt::Key_Tab);
    }
  }

  // The list buttons of a row work as the recipient's do; its list is a file
  // of its own, made only once it holds an item.
  void eachRowHasItsRememberedList() {
    fixture_->WriteFile(fixture_->WorkPath("Bcc.txt"), "z@x\r\na@x\r\n");
    fixture_->Window();
    QCOMPARE(Box("BccBox")->Items(), (QStringList{"a@x", "z@x"}));
    Box("CcBox")->SetText("Anna <anna@x>");
    QTest::mouseClick(fixture_->Find<QToolButton>("CcAdd"), Qt::LeftButton);
    QCOMPARE(Box("CcBox")->Items(), QStringList{"Anna <anna@x>"});
    QTest::mouseClick(fixture_->Find<QToolButton>("BccRemove"), Qt::LeftButton);
    QCOMPARE(Box("BccBox")->count(), 0);
    fixture_->Window().close();
    QVERIFY(fixture_->Dialogs().errors.empty());
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("Cc.txt")), std::string("Anna <anna@x>\r\n"));
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("Bcc.txt")), std::string());
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("ReplyTo.txt")), std::string("<missing>"));
  }

  // The draft keeps the rows' texts; the next start shows the rows that
  // hold text, and a draft of an older version, without them, loads as before.
  void theDraftKeepsTheRows() {
    fixture_->Window();
    Box("Combo3")->SetText("to@x");
    Box("BccBox")->SetText("Тайный <hidden@x>");
    fixture_->Window().close();
    QVERIFY(fixture_->Dialogs().errors.empty());
    const std::string draft = fixture_->ReadFile(fixture_->ProgramPath("Quillet.draft"));
    QVERIFY2(draft.find("\nBccBox=Тайный <hidden@x>\n") != std::string::npos, draft.c_str());

    fixture_->CloseWindow();
    quillet::TMainForm& window = fixture_->Window();
    QCOMPARE(Box("BccBox")->Text(), QStringLiteral("Тайный <hidden@x>"));
    QVERIFY(Row("BccRow")->isVisible());
    QVERIFY(!Row("CcRow")->isVisible());
    QTRY_COMPARE(window.height(), 499 + kRowHeight);

    fixture_->CloseWindow();
    fixture_->WriteFile(fixture_->ProgramPath("Quillet.draft"),
                        "Quillet draft 1\nCombo3=old@x\nEdit3=smtp.example\nLetter:\nold letter");
    quillet::TMainForm& again = fixture_->Window();
    QCOMPARE(Box("Combo3")->Text(), QStringLiteral("old@x"));
    QCOMPARE(fixture_->Find<QTextEdit>("RE1")->toPlainText(), QStringLiteral("old letter"));
    QCOMPARE(again.size(), QSize(425, 499));
  }

  void launchPassesCopiesAndBlindCopies() {
    OpenedUrls opened;
    Box("Combo3")->SetText("a@x.example");
    Box("CcBox")->SetText("Анна <anna@x.example>, c@y.example");
    Box("BccBox")->SetText("h@z.example");
    Box("ReplyToBox")->SetText("r@z.example");
    QTest::mouseClick(fixture_->Find<QAbstractButton>("Button1"), Qt::LeftButton);
    QCOMPARE(opened.Urls(), std::vector<std::string>{"mailto:a@x.example?Subject=&Body="
                                                     "&cc=anna@x.example,c@y.example&bcc=h@z.example"});
  }

  // Ctrl+Enter in a row sends; every address is a recipient, the blind copy
  // is in no header.
  void ctrlEnterInARowSendsToEveryAddress() {
    AiosmtpdServer server;
    quillet::TMainForm& window = fixture_->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    fixture_->Find<QLineEdit>("Edit3")->setText("127.0.0.1");
    fixture_->Find<QLineEdit>("Edit6")->setText(QString::number(server.Port()));
    fixture_->Find<QLineEdit>("Edit4")->setText("quillet");
    fixture_->Find<QLineEdit>("Edit5")->setText("s3cret");
    Box("Combo2")->SetText("from@example.org");
    Box("Combo3")->SetText("to@example.org");
    Box("CcBox")->SetText("cc@example.org");
    Box("ReplyToBox")->SetText("desk@example.org");
    Trigger("ShowBccItem");
    QTest::keyClicks(Box("BccBox")->lineEdit(), "hidden@example.org");
    QTest::keyClick(Box("BccBox")->lineEdit(), Qt::Key_Return, Qt::ControlModifier);
    quillet::TSendRunner& runner = window.SendRunner();
    QVERIFY(QTest::qWaitFor([&runner] { return !runner.Busy(); }, 30000));
    QVERIFY(fixture_->Dialogs().errors.empty());
    const auto letters = server.Letters(1);
    QCOMPARE(letters.size(), std::size_t(1));
    QCOMPARE(letters[0].recipients,
             (quillet::StringList{"to@example.org", "cc@example.org", "hidden@example.org"}));
    QCOMPARE(letters[0].Header("Cc"), std::string("cc@example.org"));
    QCOMPARE(letters[0].Header("Reply-To"), std::string("desk@example.org"));
    QCOMPARE(letters[0].Header("Bcc"), std::string("<none>"));
  }
};

QTEST_MAIN(CopiesTest)
#include "CopiesTest.moc"
