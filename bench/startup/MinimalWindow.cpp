// The reference for the window's start: a bare Qt Widgets program with a main
// window holding one drop-down box and one text editor, built like Quillet.

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QTextEdit>
#include <QVBoxLayout>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QMainWindow window;
  auto* panel = new QWidget(&window);
  auto* layout = new QVBoxLayout(panel);
  auto* box = new QComboBox(panel);
  box->setEditable(true);
  layout->addWidget(box);
  auto* editor = new QTextEdit(panel);
  layout->addWidget(editor);
  window.setCentralWidget(panel);
  window.resize(560, 480);
  window.show();
  editor->setFocus();
  return QApplication::exec();
}
