// The window with stored files it cannot use: a file that cannot be written
// at close, one that cannot be read at start (a folder in its place, a draft
// over the size limit), and a list file holding NUL bytes. Folders and sizes
// stop root as well, so these run as any user.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "WindowTestSupport.h"
#include "app/stored/DraftKeeper.h"
#include "app/stored/IniFile.h"
#include "app/stored/ListFile.h"
#include "app/stored/StoredText.h"
#include "app/window/SortedComboBox.h"

using quillet::TSortedComboBox;
using quillet::testing::WindowFixture;

class StoredFilesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> fixture_;

  QString DraftPath() const { return fixture_->ProgramPath("Quillet.draft"); }
  QString SettingsPath() const { return fixture_->ProgramPath("Quillet.ini"); }
  std::vector<quillet::testing::ShownBox>& Questions() { return fixture_->Dialogs().questions; }
  std::vector<quillet::testing::ShownBox>& Errors() { return fixture_->Dialogs().errors; }

 private slots:
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

  // The draft cannot be written at close: the question names the typed
  // letter; No keeps the window, Yes closes, and the other files are saved.
  void draftThatCannotBeWrittenAsksNamingTheLetter() {
    quillet::TMainForm& window = fixture_->Window();
    QVERIFY(QDir().mkpath(DraftPath()));
    fixture_->Find<QTextEdit>("RE1")->setPlainText(QStringLiteral("Текст письма"));
    fixture_->Find<QLineEdit>("Edit3")->setText(QStringLiteral("smtp.example.org"));

    window.close();
    QVERIFY(window.isVisible());
    QCOMPARE(Questions().size(), std::size_t(1));
    const QString asked = Questions().front().text;
    QCOMPARE(Questions().front().caption, QStringLiteral("Quillet 1.0"));
    QVERIFY2(asked.contains("\nCannot create file \"" + DraftPath() + "\". Is a directory"), qPrintable(asked));
    QVERIFY2(asked.contains(QStringLiteral("Набранное письмо будет потеряно")), qPrintable(asked));
    QVERIFY(Errors().empty());

    fixture_->Dialogs().yesNoAnswers.push_back(true);
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(Questions().size(), std::size_t(2));
    QVERIFY(fixture_->ReadFile(SettingsPath()).find("Name=smtp.example.org\r\n") != std::string::npos);
  }

  // The settings file was a folder at start: told once, and at close left as
  // it is now, even once a file stands there that could be written.
  void settingsThatCouldNotBeReadAreToldOnceAndNeverWritten() {
    QVERIFY(QDir().mkpath(SettingsPath()));
    quillet::TMainForm& window = fixture_->Window();
    QCOMPARE(Errors().size(), std::size_t(1));
    QVERIFY2(Errors().front().text.contains("Cannot open file \"" + SettingsPath() + "\". Is a directory"),
             qPrintable(Errors().front().text));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit6")->text(), QStringLiteral("25"));

    QVERIFY(QDir(SettingsPath()).removeRecursively());
    const std::string theirs = "[SERVER]\r\nName=kept.example\r\n";
    fixture_->WriteFile(SettingsPath(), theirs);
    fixture_->Find<QLineEdit>("Edit3")->setText(QStringLiteral("typed.example"));
    fixture_->Dialogs().yesNoAnswers.push_back(true);
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(Errors().size(), std::size_t(1));
    QCOMPARE(Questions().size(), std::size_t(1));
    QVERIFY2(Questions().front().text.contains("Unable to write to " + SettingsPath()),
             qPrintable(Questions().front().text));
    QCOMPARE(fixture_->ReadFile(SettingsPath()), theirs);
    // The lists, which were read, were saved.
    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("To.txt")), std::string());
  }

  // Files the user may write but not read (mode 0200): told at start, and
  // neither the close nor the timed draft save writes over them. Root reads
  // any file whatever its mode, so this runs for other users only.
  void writeOnlyFilesAreToldAndNotWrittenOver() {
    if (::geteuid() == 0) QSKIP("root reads a file whatever its mode");
    const std::string list = "kept@example.org\r\n";
    const std::string settings = "[SERVER]\r\nName=kept.example\r\n";
    const std::string draft = "Quillet draft 1\nLetter:\nkept letter";
    const std::pair<QString, std::string> files[] = {
        {fixture_->WorkPath("To.txt"), list}, {SettingsPath(), settings}, {DraftPath(), draft}};
    for (const auto& [path, bytes] : files) {
      fixture_->WriteFile(path, bytes);
      QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    }
    quillet::TMainForm& window = fixture_->Window();
    QCOMPARE(Errors().size(), std::size_t(1));
    for (const auto& [path, bytes] : files) {
      QVERIFY2(Errors().front().text.contains("Cannot open file \"" + path + "\". Permission denied"),
               qPrintable(Errors().front().text));
    }
    fixture_->Find<QTextEdit>("RE1")->setPlainText(QStringLiteral("new letter"));
    fixture_->Find<TSortedComboBox>("Combo3")->AddItem(QStringLiteral("new@example.org"));
    QTRY_VERIFY(!fixture_->Find<QLabel>("SendStatus")->text().isEmpty());
    fixture_->Dialogs().yesNoAnswers.push_back(true);
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(Questions().size(), std::size_t(1));
    for (const auto& [path, bytes] : files) {
      QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
      QCOMPARE(fixture_->ReadFile(path), bytes);
    }
  }

  // Every unreadable file at start shows in the one box.
  void everyUnreadableFileIsInOneBox() {
    QVERIFY(QDir().mkpath(fixture_->WorkPath("From.txt")));
    QVERIFY(QDir().mkpath(fixture_->WorkPath("Theme.txt")));
    fixture_->WriteFile(fixture_->WorkPath("To.txt"), "after\r\n");
    fixture_->Window();
    QCOMPARE(Errors().size(), std::size_t(1));
    const QString told = Errors().front().text;
    QVERIFY2(told.contains(fixture_->WorkPath("From.txt")) && told.contains(fixture_->WorkPath("Theme.txt")),
             qPrintable(told));
    QCOMPARE(fixture_->Find<TSortedComboBox>("Combo3")->Items(), QStringList{"after"});
  }

  // A FIFO as a list file once kept the window from appearing, and a huge
  // settings file kept it away for many seconds: both are told at start and
  // left as they are by the close.
  void fifoListAndHugeSettingsAreToldAndLeftAlone() {
    QVERIFY(::mkfifo(fixture_->WorkPath("To.txt").toLocal8Bit().constData(), 0600) == 0);
    const std::string huge = "[SERVER]\r\nName=kept.example\r\n" +
                             std::string(quillet::TIniFile::kMaxSize, ';');
    fixture_->WriteFile(SettingsPath(), huge);
    quillet::TMainForm& window = fixture_->Window();
    QCOMPARE(Errors().size(), std::size_t(1));
    const QString told = Errors().front().text;
    QVERIFY2(told.contains("Cannot open file \"" + fixture_->WorkPath("To.txt") +
                           "\". It is not a regular file"),
             qPrintable(told));
    QVERIFY2(told.contains("Cannot open file \"" + SettingsPath() + "\". File too large"),
             qPrintable(told));
    QVERIFY(fixture_->Find<QLineEdit>("Edit3")->text().isEmpty());

    fixture_->Dialogs().yesNoAnswers.push_back(true);
    fixture_->Dialogs().yesNoAnswers.push_back(true);
    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(fixture_->ReadFile(SettingsPath()) == huge);
    struct stat info {};
    QVERIFY(::stat(fixture_->WorkPath("To.txt").toLocal8Bit().constData(), &info) == 0);
    QVERIFY(S_ISFIFO(info.st_mode));
  }

  // A draft over the size limit is refused at start and left untouched, by
  // the timed saves and by the close.
  void draftOverTheLimitIsRefusedAndLeftUntouched() {
    const std::string big = "Quillet draft 1\nLetter:\n" + std::string(quillet::TDraftKeeper::kMaxSize, 'x');
    fixture_->WriteFile(DraftPath(), big);
    quillet::TMainForm& window = fixture_->Window();
    QCOMPARE(Errors().size(), std::size_t(1));
    QVERIFY2(Errors().front().text.contains("Cannot open file \"" + DraftPath() + "\". File too large"),
             qPrintable(Errors().front().text));
    QVERIFY(fixture_->Find<QTextEdit>("RE1")->toPlainText().isEmpty());

    fixture_->Find<QTextEdit>("RE1")->setPlainText(QStringLiteral("new letter"));
    QTRY_VERIFY(!fixture_->Find<QLabel>("SendStatus")->text().isEmpty());
    fixture_->Dialogs().yesNoAnswers.push_back(true);
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(Questions().size(), std::size_t(1));
    QVERIFY(Questions().front().text.contains(QStringLiteral("письмо")));
    QVERIFY(fixture_->ReadFile(DraftPath()) == big);
  }

  // Random bytes, NULs and bytes the code page leaves undefined among them:
  // every entry comes back whole (without its NULs), nothing after a NUL is lost.
  void listFileWithNulBytesIsKeptWhole() {
    std::mt19937 random(17);
    std::string bytes(8192, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() % 256);
    if (bytes.starts_with(quillet::kUtf8ByteOrderMark)) bytes[0] = 'x';
    fixture_->WriteFile(fixture_->WorkPath("To.txt"), bytes);
    fixture_->Window().close();
    QVERIFY(!fixture_->Window().isVisible());

    std::string withoutNul = bytes;
    std::erase(withoutNul, '\0');
    quillet::StringList expected = quillet::SplitLines(withoutNul);
    quillet::StringList saved =
        quillet::LoadListFile(fixture_->WorkPath("To.txt").toStdString(), quillet::StoredTextForm());
    for (std::string& item : expected) item = quillet::StoredText(item);
    std::sort(expected.begin(), expected.end());
    std::sort(saved.begin(), saved.end());
    QCOMPARE(saved.size(), expected.size());
    QVERIFY(saved == expected);
  }

  // The lists are read while the window appears: an entry added and a close
  // that come before they are in still find them all, and nothing is lost;
  // a list file that cannot be read is told once they are in.
  void listsStillBeingReadAreNeitherLostNorWrittenOver() {
    std::string to;
    std::string from;
    // Entries of one length in number order: the files are in the lists' order.
    for (int i = 10000; i < 40000; ++i) {
      to += "to" + std::to_string(i) + "@example.org\r\n";
      from += "from" + std::to_string(i) + "@example.org\r\n";
    }
    fixture_->WriteFile(fixture_->WorkPath("To.txt"), to);
    fixture_->WriteFile(fixture_->WorkPath("From.txt"), from);
    QVERIFY(QDir().mkpath(fixture_->WorkPath("Theme.txt")));
    quillet::TMainForm& window = fixture_->ShownWindow();
    auto* recipients = window.findChild<TSortedComboBox*>("Combo3");
    recipients->AddItem(QStringLiteral("new@example.org"));
    fixture_->Dialogs().yesNoAnswers.push_back(true);  // Theme.txt cannot be saved
    window.close();
    QVERIFY(!window.isVisible());

    QCOMPARE(fixture_->ReadFile(fixture_->WorkPath("From.txt")), from);
    const std::string saved = fixture_->ReadFile(fixture_->WorkPath("To.txt"));
    QCOMPARE(saved, "new@example.org\r\n" + to);
    QVERIFY(QFileInfo(fixture_->WorkPath("Theme.txt")).isDir());
    QCOMPARE(Errors().size(), std::size_t(1));
    QVERIFY2(Errors().front().text.contains(fixture_->WorkPath("Theme.txt")), qPrintable(Errors().front().text));
  }
};

QTEST_MAIN(StoredFilesTest)
#include "StoredFilesTest.moc"
