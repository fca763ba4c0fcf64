// The desktop's own dialogs as the window uses them: in Russian, the font
// dialog starting from the editor's face, the save dialog giving a typed name
// the extension of the type chosen.

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <functional>

#include "app/window/DialogProvider.h"
#include "app/window/MainForm.h"
#include "app/window/PlainToolTip.h"
#include "app/window/QtTranslations.h"

namespace {

// Runs the step on the modal dialog that the code under test opens next.
void OnNextModalDialog(const std::function<void(QWidget*)>& step) {
  QTimer::singleShot(0, [step] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) {
      QTimer::singleShot(10, [step] { OnNextModalDialog(step); });
      return;
    }
    step(dialog);
  });
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(quillet::InstallQtRussian(*qApp), "qt6-translations-l10n missing"); }

  // Captions, labels, buttons and context-menu entries that Qt draws itself.
  void qtsOwnTextsAreRussian() {
    QFontDialog font;
    QCOMPARE(font.windowTitle(), QStringLiteral("Выбор шрифта"));
    QFileDialog files;
    files.setOption(QFileDialog::DontUseNativeDialog);
    auto* lookIn = files.findChild<QWidget*>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn != nullptr);
    QCOMPARE(lookIn->property("text").toString(), QStringLiteral("Перейти к:"));
    auto* buttons = files.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));

    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    QVERIFY2(entries.filter(QRegularExpression(QStringLiteral("^&Копировать\\t"))).size() == 1,
             qPrintable(entries.join('|')));
  }

  // A server's reply, a redirect's error_description, a file's name: text
  // from outside shows as the characters it is, in every box and tooltip.
  void textFromOutsideIsNeverMarkup() {
    const QString reply = QStringLiteral(
        "554 <h1 style=\"color:red\">ACCOUNT LOCKED</h1><p>Call <a href=\"http://evil.example\">support</a></p>");
    const std::unique_ptr<quillet::DialogProvider> dialogs = quillet::MakeQtDialogs();
    for (const bool question : {false, true}) {
      QString shown;
      Qt::TextFormat format = Qt::AutoText;
      OnNextModalDialog([&](QWidget* dialog) {
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        shown = label->text();
        format = label->textFormat();
        qobject_cast<QMessageBox*>(dialog)->done(QMessageBox::No);
      });
      if (question) {
        dialogs->AskYesNo(nullptr, QStringLiteral("Quillet 1.0"), reply);
      } else {
        dialogs->ShowError(nullptr, QStringLiteral("Quillet 1.0"), reply);
      }
      QCOMPARE(shown, reply);
      QCOMPARE(format, Qt::PlainText);
    }

    // A tooltip that looks like markup is escaped; any other stays as it is.
    QTextDocument tip;
    tip.setHtml(quillet::PlainToolTip(reply + QStringLiteral("\n/tmp/<b>x</b>.txt")));
    QCOMPARE(tip.toPlainText(), reply + QStringLiteral("\n/tmp/<b>x</b>.txt"));
    QCOMPARE(quillet::PlainToolTip(QStringLiteral("/tmp/a & b.txt")), QStringLiteral("/tmp/a & b.txt"));
  }

  // The face of the form stays upright and keeps its family and size.
  void fontDialogStartsFromTheGivenFace() {
    const QFont form = quillet::FormFont();
    QFontDialog dialog(quillet::FontForDialog(form));
    const QFont start = dialog.currentFont();
    QVERIFY2(!start.italic(), qPrintable(start.toString()));
    QCOMPARE(start.weight(), form.weight());
    QCOMPARE(start.family(), QFontInfo(form).family());
    QCOMPARE(start.pointSize(), qRound(QFontInfo(form).pointSizeF()));

    QFont bold = form;
    bold.setBold(true);
    QVERIFY(QFontDialog(quillet::FontForDialog(bold)).currentFont().bold());
  }

  void saveDialogGivesTheChosenTypesExtension_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("*.html, the default") << 0 << "letter" << "letter.HTML";
    QTest::newRow("*.txt") << 1 << "letter2" << "letter2.txt";
    QTest::newRow("*.rtf") << 2 << "letter" << "letter.rtf";
    QTest::newRow("any file") << 3 << "letter" << "letter.HTML";
    QTest::newRow("typed extension wins") << 1 << "letter3.rtf" << "letter3.rtf";
    QTest::newRow("back to *.html") << -1 << "letter" << "letter.HTML";
  }

  // The real dialog, driven as a user would: the type picked from its list
  // with the keyboard, a name typed, Save pressed.
  void saveDialogGivesTheChosenTypesExtension() {
    QFETCH(int, filter);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    OnNextModalDialog([filter, typed](QWidget* dialog) {
      auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      // -1: to *.txt and back to the first type.
      const int target = filter < 0 ? 1 : filter;
      types->setFocus();
      for (int i = 0; i < target; ++i) QTest::keyClick(types, Qt::Key_Down);
      if (filter < 0) QTest::keyClick(types, Qt::Key_Up);
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    const std::optional<QString> chosen =
        quillet::MakeQtDialogs()->AskSaveFile(nullptr, quillet::TMainForm::SaveDialogSetup());
    QDir::setCurrent(previous);
    QVERIFY(chosen.has_value());
    QCOMPARE(QFileInfo(*chosen).fileName(), saved);
  }
};

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
