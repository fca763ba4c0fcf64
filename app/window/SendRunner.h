#pragma once
// Runs one send at a time on a worker thread, so the window keeps drawing,
// while a modal progress window shows what the conversation is doing and
// offers Cancel. Cancel aborts the client's conversation at once; a cancelled
// send reports no failure, unless the whole letter had gone out and the
// server may have accepted it (EQlDeliveryUncertain). The time limits are the
// send road's own.
//
// A delivered letter is then filed on the same worker (the record, the copy in
// the Sent folder); Cancel ends the copy too, and the letter still counts as
// sent.
//
// The client is used by the worker only while a send runs; the window must
// not touch it then. Destroying the runner cancels a running send and waits
// for the worker.

#include <QDialog>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

#include "app/letter/SendRoad.h"
#include "app/filing/SendAndFile.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quillet {

class TQlSMTP;

// The progress window: the latest status text, the lines of the conversation
// and the Cancel button. Closing it or pressing Escape also cancels. While a
// letter of kBarFrom bytes or more is written, a bar shows the bytes sent of
// the total.
class TSendProgress : public QDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kBarFrom = 256 * 1024;

  explicit TSendProgress(QWidget* owner);
  void ShowStatus(const QString& text);
  // The letter's writing begins: total bytes, 0 when not known.
  void BeginWriting(int64_t total);
  void ShowWritten(int64_t sent);
  void AddTraceLine(const QString& line);
  void Reset();

 signals:
  void CancelRequested();

 protected:
  void reject() override;

 private:
  QLabel* status_;
  QPlainTextEdit* trace_;
  QProgressBar* bar_;
  QPushButton* cancel_;
  int64_t total_ = 0;
  // Bytes per step of the bar, whose range is an int: more than 1 past 2 GiB.
  int64_t unit_ = 1;
};

class TSendRunner : public QObject {
  Q_OBJECT

 public:
  TSendRunner(TQlSMTP& client, QWidget* owner);
  ~TSendRunner() override;

  bool Busy() const { return worker_.joinable(); }
  // Shows the progress window and starts the send; a delivered letter is
  // filed as the filing says (its cancel flag is the runner's own).
  void Start(LetterForm form, SentFiling filing = {});
  // Thread-safe; ends the conversation at once.
  void Cancel();
  // Cancels a running send and waits until the worker has ended.
  void CancelAndWait();

  TSendProgress& Progress() { return *progress_; }

 signals:
  // The letter was delivered, but filing it left this undone, or the record
  // wants the user's eye (each text empty when done or not due). Comes
  // before Finished.
  void FilingIncomplete(QString copyFailure, QString recordFailure, QString recordWarning);
  // The send ended; failure is empty on success and after a cancel.
  void Finished(std::exception_ptr failure, bool cancelled);

 private:
  void Run(LetterForm form, SentFiling filing, unsigned generation);
  void Report(const QString& status);
  void Trace(char direction, const std::string& line);
  void WriteBegan(int64_t total);
  void Written(int64_t sent);
  void ListenToClient();
  void StopListening();
  void Done(std::exception_ptr failure, const FilingOutcome* filed, unsigned generation);

  TQlSMTP& client_;
  TSendProgress* progress_;
  std::thread worker_;
  std::atomic<bool> cancelled_{false};
  // The bar's steps, on the worker: the total being written and the count
  // last shown, so a big letter posts a few hundred updates, not one per block.
  int64_t writeTotal_ = 0;
  int64_t shownWritten_ = 0;
  unsigned generation_ = 0;  // counts sends; touched on the window's thread only
};

}  // namespace quillet
