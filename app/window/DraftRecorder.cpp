/*
 * A single-shot timer, restarted by each change, saves the draft once changes pause for kDelay;
 * pending_ marks a change not yet written.
 */
#include "app/window/DraftRecorder.h"

#include "app/window/AnsiBridge.h"
#include "platform/Errors.h"

namespace quillet {

TDraftRecorder::TDraftRecorder(std::string path, std::function<Draft()> capture, QObject* parent)
    : QObject(parent), keeper_(std::move(path)), capture_(std::move(capture)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kDelay);
  connect(&timer_, &QTimer::timeout, this, &TDraftRecorder::SaveOnTimer);
}

void TDraftRecorder::Changed() {
  pending_ = true;
  timer_.start();
}

void TDraftRecorder::Flush() {
  timer_.stop();
  if (!pending_) return;
  // pending_ is cleared only after Save returns, so a save that throws keeps the change pending
  // for the next try.
  keeper_.Save(capture_());
  pending_ = false;
}

void TDraftRecorder::Sent() {
  timer_.stop();
  pending_ = false;
  keeper_.Discard();
}

void TDraftRecorder::SaveOnTimer() {
  try {
    Flush();
  } catch (const Exception& error) {
    emit SaveFailed(FromMessageText(error.Message()));
  }
}

}  // namespace quillet
