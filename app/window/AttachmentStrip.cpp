#include "app/window/AttachmentStrip.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/letter/Attachment.h"
#include "app/letter/AttachmentTyping.h"
#include "app/window/PlainToolTip.h"
#include "app/window/SizeText.h"
#include "platform/Errors.h"

namespace quillet {
namespace {

constexpr int kTotalWidth = 104;
constexpr int kTotalFontPixels = 9;
constexpr int kSpacing = 4;
// Room around an entry's text, and the entries' height shown before a
// scroll bar takes over, in lines of text.
constexpr int kEntryPadding = 2;
constexpr int kLinesShown = 6;

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FileName(const std::string& path) { return QFileInfo(QFile::decodeName(path.c_str())).fileName(); }

// Wrapped heights are kept for this many widths at most (the window's resizing
// goes through many).
constexpr std::size_t kWidthsKept = 4;

// The check's words for a file refused as it is attached, when nothing is
// being sent: the check's closing "nothing was sent" is left out there.
std::string RefusalText(const std::string& message) {
  constexpr std::string_view kSendingClause = "; nothing was sent.";
  if (!message.ends_with(kSendingClause)) return message;
  return message.substr(0, message.size() - kSendingClause.size()) + ".";
}

// Lays the text out in lines of the width, broken between words or, in a word
// wider than a line, anywhere; returns the height it takes.
int LayOutWrapped(QTextLayout& layout, int width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(y));
}

int WrappedHeight(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  return LayOutWrapped(layout, width);
}

// Draws each entry whole, wrapped to the strip's width, so no name is cut.
class EntryDelegate : public QStyledItemDelegate {
 public:
  explicit EntryDelegate(const TAttachmentStrip& strip, QObject* parent)
      : QStyledItemDelegate(parent), strip_(strip) {}

  QSize sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex& index) const override {
    const int width = strip_.EntryTextWidth();
    return {width + 2 * kEntryPadding, strip_.WrappedEntryHeight(index.row(), width) + 2 * kEntryPadding};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString text = item.text;
    item.text.clear();
    const QStyle* style = item.widget != nullptr ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    QTextLayout layout(text, item.font);
    LayOutWrapped(layout, item.rect.width() - 2 * kEntryPadding);
    painter->save();
    painter->setPen(item.palette.color(item.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                            : QPalette::Text));
    layout.draw(painter, QPointF(item.rect.topLeft()) + QPointF(kEntryPadding, kEntryPadding));
    painter->restore();
  }

 private:
  const TAttachmentStrip& strip_;
};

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
  // One entry a line, each as tall as its wrapped text.
  list_->setFlow(QListView::TopToBottom);
  list_->setWrapping(false);
  list_->setResizeMode(QListView::Adjust);
  list_->setUniformItemSizes(false);
  // A draft with a thousand files: the entries are laid out a batch at a
  // time while the window already takes keys.
  list_->setLayoutMode(QListView::Batched);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setItemDelegate(new EntryDelegate(*this, list_));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  total_->setObjectName(QStringLiteral("AttachmentTotal"));
  total_->setFixedWidth(kTotalWidth);
  QFont small = total_->font();
  small.setPixelSize(kTotalFontPixels);
  total_->setFont(small);
  total_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  remove_->setObjectName(QStringLiteral("RemoveAttachment"));
  remove_->setShortcut(QKeySequence::Delete);
  remove_->setShortcutContext(Qt::WidgetShortcut);
  list_->addAction(remove_);
  menu_->setObjectName(QStringLiteral("AttachmentMenu"));
  menu_->addAction(remove_);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kSpacing);
  layout->addWidget(list_, 1);
  layout->addWidget(total_);

  measureTimer_.setSingleShot(true);
  measureTimer_.setInterval(kMeasureDelayMs);
  connect(&measureTimer_, &QTimer::timeout, this, &TAttachmentStrip::Measure);
  connect(remove_, &QAction::triggered, this, &TAttachmentStrip::RemoveSelected);
  connect(list_, &QWidget::customContextMenuRequested, this, &TAttachmentStrip::ShowMenu);
}

TAttachmentStrip::~TAttachmentStrip() = default;

void TAttachmentStrip::Add(const QStringList& paths) {
  std::string refused;
  const std::size_t before = entries_.size();
  for (const QString& path : paths) {
    const std::string local = LocalPath(path);
    try {
      entries_.push_back(CheckAttachment(local));
    } catch (const Exception& error) {
      refused += (refused.empty() ? "" : "\r\n") + RefusalText(error.Message());
    }
  }
  if (entries_.size() != before) EntriesChanged();
  if (!refused.empty()) throw EQlAttachRefused(refused);
}

QStringList TAttachmentStrip::Restore(const std::vector<std::string>& paths) {
  QStringList gone;
  entries_.clear();
  for (const std::string& path : paths) {
    try {
      entries_.push_back(CheckAttachment(path));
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
  // A typing of the files before is stopped, and what it says is not heard.
  typing_.reset();
  ++typingGeneration_;
  typed_ = entries_.empty();
  MeasureSoon();
  emit Changed();
}

// The files are typed away from the window's thread once the window is
// idle; the letter's size, which needs their types, waits for them.
void TAttachmentStrip::StartTyping() {
  const unsigned generation = typingGeneration_;
  typing_ = std::make_unique<TAttachmentTyping>(entries_, [this, generation] {
    QMetaObject::invokeMethod(this, [this, generation] { TypingDone(generation); }, Qt::QueuedConnection);
  });
}

void TAttachmentStrip::TypingDone(unsigned generation) {
  if (generation != typingGeneration_) return;
  typed_ = true;
  if (measureWaits_) Measure();
}

std::vector<std::string> TAttachmentStrip::Paths() const {
  std::vector<std::string> paths;
  paths.reserve(entries_.size());
  for (const AttachmentFile& entry : entries_) paths.push_back(entry.path);
  return paths;
}

std::uint64_t TAttachmentStrip::TotalSize() const {
  std::uint64_t total = 0;
  for (const AttachmentFile& entry : entries_) total += entry.size;
  return total;
}

void TAttachmentStrip::MeasureSoon() {
  if (!entries_.empty()) measureTimer_.start();
}

void TAttachmentStrip::Measure() {
  measureWaits_ = !typed_;
  if (measureWaits_) {
    if (!typing_) StartTyping();
    return;
  }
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
  wrappedHeights_.clear();
  list_->clear();
  for (const AttachmentFile& entry : entries_) {
    auto* item = new QListWidgetItem(FileName(entry.path) + QStringLiteral(" (") + SizeText(entry.size) +
                                         QStringLiteral(")"),
                                     list_);
    item->setToolTip(PlainToolTip(QFile::decodeName(entry.path.c_str())));
  }
}

int TAttachmentStrip::TextWidth(int stripWidth, bool scrolled) const {
  const int scrollBar = scrolled ? list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_) : 0;
  return std::max(1, stripWidth - kTotalWidth - kSpacing - 2 * list_->frameWidth() - 2 * kEntryPadding - scrollBar);
}

int TAttachmentStrip::MostShown() const { return kLinesShown * list_->fontMetrics().height(); }

int TAttachmentStrip::WrappedEntryHeight(int row, int textWidth) const {
  if (wrappedHeights_.size() >= kWidthsKept && wrappedHeights_.find(textWidth) == wrappedHeights_.end()) {
    wrappedHeights_.clear();
  }
  std::vector<int>& heights = wrappedHeights_[textWidth];
  if (heights.size() != static_cast<std::size_t>(list_->count())) heights.assign(list_->count(), -1);
  int& height = heights[row];
  if (height < 0) height = WrappedHeight(list_->item(row)->text(), list_->font(), textWidth);
  return height;
}

int TAttachmentStrip::EntriesHeight(int textWidth, int enough) const {
  int height = 0;
  for (int i = 0; i < list_->count() && height <= enough; ++i) {
    height += WrappedEntryHeight(i, textWidth) + 2 * kEntryPadding;
  }
  return height;
}

int TAttachmentStrip::EntryTextWidth() const {
  return TextWidth(width(), EntriesHeight(TextWidth(width(), false), MostShown()) > MostShown());
}

void TAttachmentStrip::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) wrappedHeights_.clear();
  QWidget::changeEvent(event);
}

int TAttachmentStrip::heightForWidth(int width) const {
  if (entries_.empty()) return 0;
  const int entries = std::min(EntriesHeight(TextWidth(width, false), MostShown()), MostShown());
  return std::max(entries + 2 * list_->frameWidth(), total_->sizeHint().height());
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
