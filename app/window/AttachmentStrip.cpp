#include "app/window/AttachmentStrip.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <algorithm>
#include <string_view>

#include "app/letter/Attachment.h"
#include "app/window/SizeText.h"
#include "platform/Errors.h"

namespace quillet {
namespace {

constexpr int kTotalWidth = 104;
constexpr int kTotalFontPixels = 9;

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FileName(const std::string& path) { return QFileInfo(QFile::decodeName(path.c_str())).fileName(); }

// The size of a file fit to go with the letter; raises EQlAttachmentError naming it.
std::uint64_t CheckedSize(const std::string& path) { return InspectAttachment(path).size; }

// The check's words for a file refused as it is attached, when nothing is
// being sent: the check's closing "nothing was sent" is left out there.
std::string RefusalText(const std::string& message) {
  constexpr std::string_view kSendingClause = "; nothing was sent.";
  if (!message.ends_with(kSendingClause)) return message;
  return message.substr(0, message.size() - kSendingClause.size()) + ".";
}

}  // namespace

TAttachmentStrip::TAttachmentStrip(QWidget* parent)
    : QWidget(parent),
      list_(new QListWidget(this)),
      total_(new QLabel(this)),
      menu_(new QMenu(this)),
      remove_(new QAction(QStringLiteral("Убрать вложение"), this)) {
  setObjectName(QStringLiteral("Attachments"));
  setFocusProxy(list_);
  list_->setObjectName(QStringLiteral("AttachmentList"));
  // One row of entries side by side; the wheel and the arrows scroll it.
  list_->setFlow(QListView::LeftToRight);
  list_->setWrapping(false);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSpacing(1);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  total_->setObjectName(QStringLiteral("AttachmentTotal"));
  total_->setFixedWidth(kTotalWidth);
  QFont small = total_->font();
  small.setPixelSize(kTotalFontPixels);
  total_->setFont(small);

  remove_->setObjectName(QStringLiteral("RemoveAttachment"));
  remove_->setShortcut(QKeySequence::Delete);
  remove_->setShortcutContext(Qt::WidgetShortcut);
  list_->addAction(remove_);
  menu_->setObjectName(QStringLiteral("AttachmentMenu"));
  menu_->addAction(remove_);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(list_, 1);
  layout->addWidget(total_);

  measureTimer_.setSingleShot(true);
  measureTimer_.setInterval(kMeasureDelayMs);
  connect(&measureTimer_, &QTimer::timeout, this, &TAttachmentStrip::Measure);
  connect(remove_, &QAction::triggered, this, &TAttachmentStrip::RemoveSelected);
  connect(list_, &QWidget::customContextMenuRequested, this, &TAttachmentStrip::ShowMenu);
  setVisible(false);
}

void TAttachmentStrip::Add(const QStringList& paths) {
  std::string refused;
  const std::size_t before = entries_.size();
  for (const QString& path : paths) {
    const std::string local = LocalPath(path);
    try {
      entries_.push_back({local, CheckedSize(local)});
    } catch (const Exception& error) {
      refused += (refused.empty() ? "" : "\r\n") + RefusalText(error.Message());
    }
  }
  if (entries_.size() != before) EntriesChanged();
  if (!refused.empty()) throw EQlAttachmentError(refused);
}

QStringList TAttachmentStrip::Restore(const std::vector<std::string>& paths) {
  QStringList gone;
  entries_.clear();
  for (const std::string& path : paths) {
    try {
      entries_.push_back({path, CheckedSize(path)});
    } catch (const Exception&) {
      gone << QFile::decodeName(path.c_str());
    }
  }
  EntriesChanged();
  return gone;
}

void TAttachmentStrip::RemoveSelected() {
  const int row = list_->currentRow();
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  entries_.erase(entries_.begin() + row);
  EntriesChanged();
  // The next entry is selected, so Delete pressed again takes it too.
  if (!entries_.empty()) list_->setCurrentRow(std::min(row, static_cast<int>(entries_.size()) - 1));
}

void TAttachmentStrip::EntriesChanged() {
  letterSize_.reset();
  measured_ = false;
  RebuildList();
  ShowTotals();
  MeasureSoon();
  emit Changed();
}

std::vector<std::string> TAttachmentStrip::Paths() const {
  std::vector<std::string> paths;
  paths.reserve(entries_.size());
  for (const Entry& entry : entries_) paths.push_back(entry.path);
  return paths;
}

std::uint64_t TAttachmentStrip::TotalSize() const {
  std::uint64_t total = 0;
  for (const Entry& entry : entries_) total += entry.size;
  return total;
}

void TAttachmentStrip::MeasureSoon() {
  if (!entries_.empty()) measureTimer_.start();
}

void TAttachmentStrip::Measure() {
  letterSize_.reset();
  measured_ = true;
  if (measure_ && !entries_.empty()) {
    try {
      letterSize_ = measure_();
    } catch (...) {
      // A letter that cannot be built yet has no size; sending it says why.
    }
  }
  ShowTotals();
}

void TAttachmentStrip::RebuildList() {
  list_->clear();
  for (const Entry& entry : entries_) {
    auto* item = new QListWidgetItem(FileName(entry.path) + QStringLiteral(" (") + SizeText(entry.size) +
                                         QStringLiteral(")"),
                                     list_);
    item->setToolTip(QFile::decodeName(entry.path.c_str()));
  }
  setVisible(!entries_.empty());
}

void TAttachmentStrip::ShowTotals() {
  const QString files = QStringLiteral("Файлы: ") + SizeText(TotalSize());
  // "…" while the size is still to come, "—" for a letter that cannot be built.
  const QString size = letterSize_ ? SizeText(*letterSize_) : measured_ ? QStringLiteral("—") : QStringLiteral("…");
  const QString letter = QStringLiteral("Письмо: ") + size;
  total_->setText(files + u'\n' + letter);
  // The exact figures, for a server that states its limit in bytes.
  QString exact = QStringLiteral("Файлов: %1, %2 байт").arg(entries_.size()).arg(TotalSize());
  if (letterSize_) exact += QStringLiteral("\nПисьмо: %1 байт").arg(*letterSize_);
  total_->setToolTip(exact);
}

void TAttachmentStrip::ShowMenu(const QPoint& at) {
  QListWidgetItem* item = list_->itemAt(at);
  if (item == nullptr) return;
  list_->setCurrentItem(item);
  menu_->popup(list_->viewport()->mapToGlobal(at));
}

QString TAttachmentStrip::GoneText(const QStringList& gone) {
  QStringList names;
  for (const QString& path : gone) names << QFileInfo(path).fileName();
  return (gone.size() == 1 ? QStringLiteral("Файл вложения пропал: ")
                           : QStringLiteral("Файлы вложений пропали: ")) +
         names.join(QStringLiteral(", "));
}

}  // namespace quillet
