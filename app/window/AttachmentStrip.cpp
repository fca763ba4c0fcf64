#include "app/window/AttachmentStrip.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

#include "app/Attachment.h"
#include "app/window/AnsiBridge.h"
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
  Refresh();
}

void TAttachmentStrip::Add(const QStringList& paths) {
  std::string refused;
  const std::size_t before = entries_.size();
  for (const QString& path : paths) {
    const std::string local = LocalPath(path);
    try {
      entries_.push_back({local, CheckedSize(local)});
    } catch (const Exception& error) {
      refused += (refused.empty() ? "" : "\r\n") + error.Message();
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
  Refresh();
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
  if (measure_ && !entries_.empty()) {
    try {
      letterSize_ = measure_();
    } catch (...) {
      // A letter that cannot be built yet has no size; sending it says why.
    }
  }
  Refresh();
}

void TAttachmentStrip::Refresh() {
  list_->clear();
  for (const Entry& entry : entries_) {
    auto* item = new QListWidgetItem(FileName(entry.path) + QStringLiteral(" (") + SizeText(entry.size) +
                                         QStringLiteral(")"),
                                     list_);
    item->setToolTip(QFile::decodeName(entry.path.c_str()));
  }
  const QString files = QStringLiteral("Файлы: ") + SizeText(TotalSize());
  const QString letter = QStringLiteral("Письмо: ") + (letterSize_ ? SizeText(*letterSize_) : QStringLiteral("…"));
  total_->setText(files + u'\n' + letter);
  total_->setToolTip(QStringLiteral("Вложено файлов: %1").arg(entries_.size()));
  setVisible(!entries_.empty());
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
