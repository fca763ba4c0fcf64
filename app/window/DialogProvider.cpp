#include "app/window/DialogProvider.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QStringList>

namespace quillet {
namespace {

// The text is always plain: much of what a box shows comes from outside (a
// server's reply, a sign-in redirect, a file, a token), and markup in it must
// show as the characters it is, never as a heading or a link.
void PlainTextBox(QMessageBox& box) { box.setTextFormat(Qt::PlainText); }

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
  PlainTextBox(box);
  box.exec();
}

std::optional<QString> AskFile(QWidget* owner, const FileDialogSetup& setup,
                               QFileDialog::AcceptMode mode) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(mode);
  // An open dialog lets a name through unchecked, as the opener reports a missing file.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setNameFilter(QtFilterText(setup.filters));
  dialog.setDefaultSuffix(setup.defaultSuffix);
  if (mode == QFileDialog::AcceptSave) {
    // A name typed without an extension gets the type the user chose.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &setup](const QString& chosen) {
      dialog.setDefaultSuffix(SuffixForFilter(setup, chosen));
    });
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

QStringList AskFiles(QWidget* owner, const FileDialogSetup& setup) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilter(QtFilterText(setup.filters));
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

class QtDialogs : public DialogProvider {
 public:
  void ShowError(QWidget* owner, const QString& caption, const QString& text) override {
    ShowBox(owner, QMessageBox::Critical, caption, text);
  }
  bool AskYesNo(QWidget* owner, const QString& caption, const QString& text) override {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    PlainTextBox(box);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  }
  void ShowAbout(QWidget* owner, const QString& caption, const QString& text) override {
    ShowBox(owner, QMessageBox::NoIcon, caption, text);
  }
  std::optional<QString> AskOpenFile(QWidget* owner, const FileDialogSetup& setup) override {
    return AskFile(owner, setup, QFileDialog::AcceptOpen);
  }
  std::optional<QString> AskSaveFile(QWidget* owner, const FileDialogSetup& setup) override {
    return AskFile(owner, setup, QFileDialog::AcceptSave);
  }
  QStringList AskOpenFiles(QWidget* owner, const FileDialogSetup& setup) override {
    return AskFiles(owner, setup);
  }
  std::optional<FontChoice> AskFont(QWidget* owner, const FontChoice& initial) override {
    bool accepted = false;
    const QFont font = QFontDialog::getFont(&accepted, FontForDialog(initial.font), owner);
    if (!accepted) return std::nullopt;
    // The desktop's font dialog has no colour; the colour chosen last stays.
    return FontChoice{font, initial.color};
  }
  std::optional<QColor> AskColor(QWidget* owner, const QColor& initial) override {
    const QColor color = QColorDialog::getColor(initial, owner);
    if (!color.isValid()) return std::nullopt;
    return color;
  }
};

}  // namespace

std::unique_ptr<DialogProvider> MakeQtDialogs() { return std::make_unique<QtDialogs>(); }

QString SuffixForFilter(const FileDialogSetup& setup, const QString& chosen) {
  for (const FileFilter& filter : setup.filters) {
    if (chosen != QtFilterText({filter})) continue;
    const QString pattern = filter.pattern;
    if (!pattern.startsWith(QStringLiteral("*.")) || pattern.indexOf(QChar(u'*'), 1) >= 0 ||
        pattern.compare(QStringLiteral("*.") + setup.defaultSuffix, Qt::CaseInsensitive) == 0) {
      break;
    }
    return pattern.mid(2);
  }
  return setup.defaultSuffix;
}

QFont FontForDialog(const QFont& font) {
  QFont start = font;
  // The dialog lists sizes in points; a font sized in pixels would show none.
  if (start.pointSizeF() <= 0) start.setPointSizeF(QFontInfo(font).pointSizeF());
  // The dialog picks its style by name; without one it may land on a slanted
  // face ("Oblique"), so name the face the font is really drawn with.
  const QFontInfo drawn(font);
  start.setFamily(drawn.family());
  if (!drawn.styleName().isEmpty()) start.setStyleName(drawn.styleName());
  return start;
}

QString QtFilterText(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const FileFilter& filter : filters) {
    parts.push_back(filter.title + QStringLiteral(" (") + filter.pattern + QStringLiteral(")"));
  }
  return parts.join(QStringLiteral(";;"));
}

}  // namespace quillet
