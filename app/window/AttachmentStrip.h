#pragma once
// The files attached to the letter, in a row of their own under the UTF8 and
// ANSI buttons: a list with one entry per file (its whole name, wrapped when
// long, and its size; the full path as its tooltip) and, beside it, the total
// of the files and the size of the whole letter. The strip wants the height
// that shows every entry, up to a few lines and a scroll bar beyond; the
// window shows it only while files are attached, so a letter without files
// looks as it always did.
//
// A file is checked when it is attached; one that fails (missing, a folder,
// unreadable, a device, a name that is not text) is refused with the check's
// message while the other files still go in. An entry goes by «Убрать
// вложение» in its context menu or by Delete.

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/letter/Attachment.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;

namespace quillet {

class TAttachmentTyping;

class TAttachmentStrip : public QWidget {
  Q_OBJECT

 public:
  // The exact size of the letter as it stands, or nothing when it cannot be
  // built yet (a faulty address, say).
  using LetterMeasure = std::function<std::optional<std::uint64_t>()>;
  // How long the letter's size waits for the typing to stop.
  static constexpr int kMeasureDelayMs = 300;

  explicit TAttachmentStrip(QWidget* parent);
  ~TAttachmentStrip() override;

  // Attaches the files, in order, after the ones there. The files that pass
  // the check go in; the others are refused together afterwards by
  // EQlAttachRefused, its message naming each of them.
  void Add(const QStringList& paths);
  // The list of a draft: files that no longer pass the check are left out.
  // Returns the paths left out.
  QStringList Restore(const std::vector<std::string>& paths);
  // Takes away the selected entry, if any.
  void RemoveSelected();

  // UTF-8 paths in order, as the send road takes them.
  std::vector<std::string> Paths() const;
  bool IsEmpty() const { return entries_.empty(); }
  std::uint64_t TotalSize() const;

  void SetLetterMeasure(LetterMeasure measure) { measure_ = std::move(measure); }
  // The letter changed: its size is measured again once the typing stops.
  void MeasureSoon();

  // What the window says of files a draft had that are gone now.
  static QString GoneText(const QStringList& gone);

  // The height that shows every entry at that width, up to a few lines; 0
  // without any.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // The width an entry's text is wrapped to, at the strip's width.
  int EntryTextWidth() const;
  // The height of the entry's text wrapped to that width, laid out once.
  int WrappedEntryHeight(int row, int textWidth) const;

 signals:
  // An entry came or went.
  void Changed();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void EntriesChanged();
  void StartTyping();
  void TypingDone(unsigned generation);
  void RebuildList();
  void ShowTotals();
  void Measure();
  void ShowMenu(const QPoint& at);
  // The width the entries' text has in a strip that wide, beside a scroll
  // bar or without one.
  int TextWidth(int stripWidth, bool scrolled) const;
  // The entries' height with their text wrapped to that width, summed only
  // until it is more than enough.
  int EntriesHeight(int textWidth, int enough) const;
  // The most height the entries take before a scroll bar shows.
  int MostShown() const;

  std::vector<AttachmentFile> entries_;
  // By text width, each entry's wrapped height; -1 until laid out.
  mutable std::map<int, std::vector<int>> wrappedHeights_;
  QListWidget* list_;
  QLabel* total_;
  QMenu* menu_;
  QAction* remove_;
  QTimer measureTimer_;
  LetterMeasure measure_;
  std::optional<std::uint64_t> letterSize_;
  bool measured_ = false;  // letterSize_ is the measure's answer, not yet to come
  bool measureWaits_ = false;  // for the typing to end
  bool typed_ = true;
  unsigned typingGeneration_ = 0;
  // Last, so it stops before anything it reports to goes.
  std::unique_ptr<TAttachmentTyping> typing_;
};

}  // namespace quillet
