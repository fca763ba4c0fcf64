// A window in a process of its own, for the draft test: the user types a
// letter into it, it says "typed" on standard output and then runs until it
// is killed. Usage: draft_window_child PROGRAM_FOLDER

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <cstdio>

#include "WindowTestSupport.h"
#include "app/window/SortedComboBox.h"

namespace {

// Types the text key by key, as a keyboard with a Russian layout would.
void Type(QWidget* control, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) return 2;
  quillet::TMainForm window(std::make_unique<quillet::testing::ScriptedDialogs>(),
                            QString::fromLocal8Bit(argv[1]));
  window.show();
  Type(window.findChild<QLineEdit*>(QStringLiteral("Edit3")), QStringLiteral("smtp.example.ru"));
  Type(window.findChild<quillet::TSortedComboBox*>(QStringLiteral("Combo3"))->lineEdit(),
       QStringLiteral("Пётр <petr@example.ru>"));
  auto* editor = window.findChild<QTextEdit*>(QStringLiteral("RE1"));
  Type(editor, QStringLiteral("Привет"));
  // Pasted: text no ANSI code page holds.
  editor->insertPlainText(QStringLiteral(" — 你好 😀\nвторая строка"));
  std::puts("typed");
  std::fflush(stdout);
  return QApplication::exec();
}
