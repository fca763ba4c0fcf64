// The letter editor: it wraps only after blanks, so no word or link is ever
// cut, scrolls sideways for a word wider than itself, and tells the breaks it
// made (soft) from the ones the user typed (hard).

#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include "WindowTestSupport.h"
#include "app/window/AnsiBridge.h"
#include "app/window/EditorLines.h"
#include "app/window/WordWrapLayout.h"
#include "platform/SystemLocale.h"

using quillet::testing::WindowFixture;

namespace {

// A URL with no blanks, wider than the editor, so it can be neither wrapped nor cut and must sit
// whole on one line.
const QString kUrl = QStringLiteral(
    "https://example.org/archive/2026/12/letters-and-replies/"
    "index.html?from=quillet&topic=word-wrap&page=12345#end");

// Joins the lines with nothing between them; this rebuilds the paragraph only because each soft
// line keeps its own trailing blank.
QString Joined(const quillet::StringList& lines) {
  QString text;
  for (const std::string& line : lines) text += quillet::FromUtf8(line);
  return text;
}

}  // namespace

class EditorTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> fixture_;
  // The Russian locale is made before the fixture and released after it in cleanup, so the window
  // lives wholly inside that locale.
  std::unique_ptr<quillet::ScopedSystemLocale> russian_;

  QTextEdit& Editor() { return *fixture_->Find<QTextEdit>("RE1"); }
  // The width a line of text may use: the document's text width less the document margin on the
  // left and on the right.
  qreal TextWidth() {
    return Editor().document()->textWidth() - 2 * Editor().document()->documentMargin();
  }

 private slots:
  void init() {
    russian_ = std::make_unique<quillet::ScopedSystemLocale>("ru_RU.UTF-8");
    fixture_ = std::make_unique<WindowFixture>();
    fixture_->Window();
  }
  void cleanup() {
    fixture_.reset();
    russian_.reset();
  }

  // Each soft line ends in its blank, is as full as the width allows, and the
  // lines join to the paragraph again.
  void longParagraphBreaksOnlyAtBlanksAndAsLateAsItCan() {
    // Six copies of a mixed Cyrillic and Latin sentence with hyphens, slashes and digits, ending
    // in a word with no blank after it, give at least eight lines and offer no break point other
    // than blanks.
    QString paragraph;
    for (int i = 0; i < 6; ++i) {
      paragraph += QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю; "
                                  "well-known and/or half-baked words 1/2/3 stay whole. ");
    }
    paragraph += QStringLiteral("Конец");
    Editor().setPlainText(paragraph);
    const quillet::StringList lines = quillet::DisplayedLines(Editor());
    const std::vector<bool> soft = quillet::SoftBreaks(Editor());
    QVERIFY(lines.size() >= 8);
    QCOMPARE(soft.size(), lines.size());
    QCOMPARE(Joined(lines), paragraph);
    // The last line ends the paragraph, so its break counts as hard.
    QVERIFY(!soft.back());
    const QFontMetricsF metrics(Editor().document()->defaultFont());
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const QString line = quillet::FromUtf8(lines[i]);
      QVERIFY(soft[i]);
      // A line ends in exactly one blank: the break comes right after a blank, and the text has no
      // double blanks.
      QVERIFY2(line.endsWith(' ') && !line.endsWith(QStringLiteral("  ")), qPrintable(line));
      // The line without its trailing blank fits the width; the 1-pixel slack absorbs rounding.
      QVERIFY2(metrics.horizontalAdvance(line.trimmed()) <= TextWidth() + 1, qPrintable(line));
      const QString nextWord = quillet::FromUtf8(lines[i + 1]).section(' ', 0, 0);
      // Adding the next word would overflow the line, which proves each line breaks as late as it
      // can.
      QVERIFY2(metrics.horizontalAdvance(line + nextWord) > TextWidth() - 1, qPrintable(line));
    }
    // When every word fits the width, no sideways scrolling is offered.
    QCOMPARE(Editor().horizontalScrollBar()->maximum(), 0);
  }

  void wordsWiderThanTheEditorStayWholeAndScroll_data() {
    QTest::addColumn<QString>("word");
    QTest::newRow("110-character URL") << kUrl;
    // Fifteen copies of a run of ideographs with no blank form one word that cannot be broken.
    QTest::newRow("ideographs without blanks") << QString(QStringLiteral("日本語の文章")).repeated(15);
    // Hyphens are not break points either: the whole run of long- pieces ending in "end" is one
    // word.
    QTest::newRow("hyphenated") << QStringLiteral("long-").repeated(30) + "end";
  }

  void wordsWiderThanTheEditorStayWholeAndScroll() {
    QFETCH(QString, word);
    // The first paragraph must fall into three lines: the caption with its blank, the wide word
    // with its blank, then the rest; the newline starts a second paragraph.
    Editor().setPlainText(QStringLiteral("Ссылка: ") + word + QStringLiteral(" — вот она.\nдалее"));
    QVERIFY(QFontMetricsF(Editor().document()->defaultFont()).horizontalAdvance(word) > TextWidth());
    const QTextBlock first = Editor().document()->begin();
    const QTextLayout* layout = first.layout();
    QCOMPARE(layout->lineCount(), 3);
    const QTextLine middle = layout->lineAt(1);
    QCOMPARE(first.text().mid(middle.textStart(), middle.textLength()), word + ' ');
    // Four entries: the breaks after the caption and after the wide word are soft, the paragraph
    // end is hard, and the last line of the text is hard.
    QCOMPARE(quillet::SoftBreaks(Editor()), (std::vector<bool>{true, true, false, false}));
    // Polled, because the sideways scroll range is set after the layout, not together with it.
    QTRY_VERIFY(Editor().horizontalScrollBar()->maximum() > 0);
  }

  void typedBreaksAreHardOnes() {
    Editor().setPlainText(QStringLiteral("старое"));
    // Clearing after a first text shows that the word-wrapping layout is still the document's
    // layout after a new text.
    Editor().clear();  // the editor keeps its own layout through a new text
    QVERIFY(qobject_cast<quillet::TWordWrapLayout*>(Editor().document()->documentLayout()));
    Editor().setFocus();
    QTest::keyClicks(&Editor(), "first");
    // Shift+Return puts a line separator inside the paragraph; it still counts as a break the user
    // typed.
    QTest::keyClick(&Editor(), Qt::Key_Return, Qt::ShiftModifier);  // a line separator
    QTest::keyClicks(&Editor(), "second");
    QTest::keyClick(&Editor(), Qt::Key_Return);
    QTest::keyClicks(&Editor(), "third ");
    QTest::keyClick(&Editor(), Qt::Key_Return);
    // The trailing blank of "third " is kept, and the empty paragraph the last Return opens does
    // not show as a line.
    QCOMPARE(quillet::DisplayedLines(Editor()), (quillet::StringList{"first", "second", "third "}));
    QCOMPARE(quillet::SoftBreaks(Editor()), (std::vector<bool>{false, false, false}));
  }

  // Typing, clicking and moving the caret work on the editor's own lines.
  void caretFollowsTheWrappedLines() {
    Editor().setPlainText(QStringLiteral("слово ").repeated(40));
    const QTextLayout* layout = Editor().document()->begin().layout();
    QVERIFY(layout->lineCount() >= 3);
    QTextCursor cursor(Editor().document());
    Editor().setTextCursor(cursor);
    Editor().setFocus();
    QTest::keyClick(&Editor(), Qt::Key_Down);
    // Down moves to the start of the second displayed line of the same paragraph, so the caret
    // follows the wrapped lines rather than the paragraphs.
    QCOMPARE(Editor().textCursor().position(), layout->lineAt(1).textStart());
    QTest::keyClick(&Editor(), Qt::Key_End);
    const QTextLine second = layout->lineAt(1);
    // End stops at the end of the displayed line; the minus 1 allows for the caret to stop before
    // that line's trailing blank.
    QVERIFY(Editor().textCursor().position() >= second.textStart() + second.textLength() - 1);

    // The middle of the third line in viewport coordinates: the line's y within the layout, plus
    // the layout's position, plus half the line's height.
    const QPoint onThird(20, static_cast<int>(layout->lineAt(2).y() + layout->position().y() +
                                              layout->lineAt(2).height() / 2));
    QTest::mouseClick(Editor().viewport(), Qt::LeftButton, {}, onThird);
    const int clicked = Editor().textCursor().position();
    QVERIFY2(clicked >= layout->lineAt(2).textStart() &&
                 clicked <= layout->lineAt(2).textStart() + layout->lineAt(2).textLength(),
             qPrintable(QString::number(clicked)));
    QTest::keyClicks(&Editor(), QStringLiteral("X"));
    QVERIFY(Editor().toPlainText().contains('X'));
    // A grab of the editor yields an image, so the wrapped text can be painted.
    QVERIFY(!Editor().grab().isNull());
  }
};

QTEST_MAIN(EditorTest)
#include "EditorTest.moc"
