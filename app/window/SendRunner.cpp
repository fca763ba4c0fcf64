/*
 * Runs a send on a worker std::thread and reflects it in a modal progress dialog. The client's
 * callbacks fire on the worker, and each posts its update to the dialog with a queued
 * invokeMethod. The status, trace and written-bytes callbacks also call Abort once cancelled_ is
 * set, so a cancel reaches a conversation that starts after it. When Run ends, it queues Done,
 * tagged with the generation counted by Start. Done joins the worker, detaches the callbacks,
 * hides the dialog and emits the signals.
 */
#include "app/window/SendRunner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <memory>

#include "app/window/AnsiBridge.h"
#include "app/window/ApplicationTitle.h"
#include "app/window/SizeText.h"
#include "platform/Errors.h"
#include "smtp/SMTP.h"

namespace quillet {
namespace {

// setMaximumBlockCount drops the oldest lines beyond this count, so a long conversation keeps only
// its latest 500 lines.
constexpr int kTraceLinesKept = 500;
// Written posts a new bar value only after at least 1/200 of the total has gone out, so a letter
// gets about 200 updates.
constexpr int32_t kBarSteps = 200;

// A letter the server may have taken before the connection went: the user
// must hear of it even after a cancel, so as not to send it twice.
bool MayHaveBeenAccepted(const std::exception_ptr& failure) {
  // An empty failure means the send returned normally, so nothing can be uncertain.
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const EQlDeliveryUncertain&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TSendProgress::TSendProgress(QWidget* owner)
    : QDialog(owner),
      status_(new QLabel(this)),
      trace_(new QPlainTextEdit(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(QStringLiteral("Отмена"), this)) {
  setObjectName(QStringLiteral("SendProgress"));
  setWindowTitle(ApplicationTitle());
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(380, 220);
  status_->setObjectName(QStringLiteral("StatusLabel"));
  status_->setWordWrap(true);
  trace_->setObjectName(QStringLiteral("TraceView"));
  trace_->setReadOnly(true);
  trace_->setMaximumBlockCount(kTraceLinesKept);
  trace_->setLineWrapMode(QPlainTextEdit::NoWrap);
  trace_->setFocusPolicy(Qt::NoFocus);
  bar_->setObjectName(QStringLiteral("WriteBar"));
  bar_->setTextVisible(true);
  bar_->hide();
  cancel_->setObjectName(QStringLiteral("CancelButton"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(trace_);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  // Cancel goes through reject, as do Escape and closing the dialog, so all three only disable
  // Cancel and ask to cancel; the dialog stays until Done hides it.
  connect(cancel_, &QPushButton::clicked, this, &TSendProgress::reject);
}

void TSendProgress::ShowStatus(const QString& text) { status_->setText(text); }

void TSendProgress::BeginWriting(int64_t total) {
  total_ = std::max<int64_t>(total, 0);
  // unit_ keeps the bar's range within int: for a 5 GiB total (5368709120 bytes), unit_ is
  // 5368709120 / 2147483647 + 1 = 3, and the range is 0..1789569706.
  unit_ = total_ > INT_MAX ? total_ / INT_MAX + 1 : 1;
  bar_->setVisible(total >= kBarFrom);
  bar_->setRange(0, static_cast<int>(total_ / unit_));
  ShowWritten(0);
}

void TSendProgress::ShowWritten(int64_t sent) {
  // Dot-stuffing may add a few bytes to what the total counted.
  const int64_t shown = std::min(sent, total_);
  bar_->setValue(static_cast<int>(shown / unit_));
  // Plain text: a "%" in it would be read as a placeholder.
  bar_->setFormat(SizeText(static_cast<std::uint64_t>(shown)) + QStringLiteral(" из ") +
                  SizeText(static_cast<std::uint64_t>(total_)));
}

void TSendProgress::AddTraceLine(const QString& line) { trace_->appendPlainText(line); }

void TSendProgress::Reset() {
  status_->clear();
  trace_->clear();
  bar_->hide();
  // Cancel is enabled again here, because reject disabled it during an earlier send.
  cancel_->setEnabled(true);
}

void TSendProgress::reject() {
  // The window closes when the conversation has ended, which Cancel makes immediate.
  cancel_->setEnabled(false);
  emit CancelRequested();
}

TSendRunner::TSendRunner(TQlSMTP& client, QWidget* owner)
    : client_(client), progress_(new TSendProgress(owner)) {
  connect(progress_, &TSendProgress::CancelRequested, this, &TSendRunner::Cancel);
}

TSendRunner::~TSendRunner() { CancelAndWait(); }

void TSendRunner::Start(LetterForm form, SentFiling filing) {
  // A second Start while the worker runs is ignored; the worker is joined only in Done or
  // CancelAndWait, so Busy stays true until one of them runs.
  if (Busy()) return;
  cancelled_ = false;
  ListenToClient();
  progress_->Reset();
  progress_->show();
  // The filing reads the runner's own flag, so a cancel also stops the filing.
  filing.cancelled = &cancelled_;
  filing.onStatus = [this](const std::string& text) { Report(FromMessageText(text)); };
  worker_ = std::thread(&TSendRunner::Run, this, std::move(form), std::move(filing), ++generation_);
}

void TSendRunner::ListenToClient() {
  client_.SetOnStatus([this](TQlComponent&, TQlStatus, const std::string& text) {
    Report(FromMessageText(text));
  });
  client_.SetOnLineTrace([this](char direction, const std::string& line) { Trace(direction, line); });
  client_.SetOnWorkBegin([this](TQlComponent&, TWorkMode mode, int64_t total) {
    if (mode == TWorkMode::wmWrite) WriteBegan(total);
  });
  client_.SetOnWork([this](TQlComponent&, TWorkMode mode, int64_t sent) {
    if (mode == TWorkMode::wmWrite) Written(sent);
  });
}

void TSendRunner::StopListening() {
  client_.SetOnStatus(nullptr);
  client_.SetOnLineTrace(nullptr);
  client_.SetOnWorkBegin(nullptr);
  client_.SetOnWork(nullptr);
}

void TSendRunner::Cancel() {
  cancelled_ = true;
  client_.Abort();
}

void TSendRunner::CancelAndWait() {
  if (!worker_.joinable()) return;
  Cancel();
  worker_.join();
  ++generation_;  // the ended send's own report, still queued, is stale now
  StopListening();
  progress_->hide();
}

void TSendRunner::Run(LetterForm form, SentFiling filing, unsigned generation) {
  std::exception_ptr failure;
  std::shared_ptr<FilingOutcome> filed;
  try {
    // The outcome is held by a shared_ptr so that the queued lambda can carry it to the window's
    // thread; Done gets a raw pointer that stays valid while the lambda lives.
    filed = std::make_shared<FilingOutcome>(SendAndFile(client_, std::move(form), filing));
  } catch (...) {
    failure = std::current_exception();
  }
  // Queued to this object's thread, so Done and the signals it emits run there and not on the
  // worker.
  QMetaObject::invokeMethod(
      this, [this, failure, filed, generation] { Done(failure, filed.get(), generation); },
      Qt::QueuedConnection);
}

// Runs on the worker. A connection made after an early Cancel is ended here,
// at its first sign of life.
void TSendRunner::Report(const QString& status) {
  if (cancelled_) client_.Abort();
  TSendProgress* progress = progress_;
  QMetaObject::invokeMethod(
      progress_, [progress, status] { progress->ShowStatus(status); }, Qt::QueuedConnection);
}

void TSendRunner::Trace(char direction, const std::string& line) {
  if (cancelled_) client_.Abort();
  const QString text =
      (direction == 'C' ? QStringLiteral("> ") : QStringLiteral("< ")) + FromMessageText(line);
  TSendProgress* progress = progress_;
  QMetaObject::invokeMethod(
      progress_, [progress, text] { progress->AddTraceLine(text); }, Qt::QueuedConnection);
}

// Both run on the worker.
void TSendRunner::WriteBegan(int64_t total) {
  writeTotal_ = total;
  shownWritten_ = 0;
  TSendProgress* progress = progress_;
  QMetaObject::invokeMethod(
      progress_, [progress, total] { progress->BeginWriting(total); }, Qt::QueuedConnection);
}

void TSendRunner::Written(int64_t sent) {
  if (cancelled_) client_.Abort();
  if (writeTotal_ < TSendProgress::kBarFrom) return;
  // With a 1 MiB total, a step is 1048576 / 200 = 5242 bytes; a sent count that reaches the total
  // is always posted, so the bar ends full.
  if (sent < writeTotal_ && sent - shownWritten_ < writeTotal_ / kBarSteps) return;
  shownWritten_ = sent;
  TSendProgress* progress = progress_;
  QMetaObject::invokeMethod(
      progress_, [progress, sent] { progress->ShowWritten(sent); }, Qt::QueuedConnection);
}

void TSendRunner::Done(std::exception_ptr failure, const FilingOutcome* filed, unsigned generation) {
  // A report from a send that CancelAndWait already ended and joined; joining again would throw,
  // and its outcome is no longer wanted.
  if (generation != generation_) return;
  worker_.join();
  StopListening();
  progress_->hide();
  if (filed != nullptr) {
    // Delivered: a cancel could only have stopped the filing.
    if (!filed->copyFailure.empty() || !filed->recordFailure.empty() ||
        !filed->recordWarning.empty()) {
      emit FilingIncomplete(FromMessageText(filed->copyFailure),
                            FromMessageText(filed->recordFailure),
                            FromMessageText(filed->recordWarning));
    }
    emit Finished(nullptr, false);
    return;
  }
  // After a cancel, the failure is dropped unless it is EQlDeliveryUncertain; cancelled_ is passed
  // on either way.
  emit Finished(cancelled_ && !MayHaveBeenAccepted(failure) ? nullptr : failure, cancelled_);
}

}  // namespace quillet
