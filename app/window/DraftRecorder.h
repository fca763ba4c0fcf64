#pragma once
// Keeps the window's draft on disk: a few seconds after the last change the
// form is captured and saved (atomically, by TDraftKeeper); a close saves a
// change not yet saved; a send that went through discards the draft.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/stored/DraftKeeper.h"

namespace quillet {

class TDraftRecorder : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDelay{2000};

  TDraftRecorder(std::string path, std::function<Draft()> capture, QObject* parent = nullptr);

  // The draft left by the last run; raises EFOpenError when it cannot be read.
  std::optional<Draft> Load() const { return keeper_.Load(); }
  // The form changed: save it once no change has come for kDelay.
  void Changed();
  // Saves now a change not yet saved; raises EFCreateError.
  void Flush();
  // The letter went: the draft goes, until the next change.
  void Sent();

  const std::string& Path() const { return keeper_.Path(); }

 signals:
  // A save on the timer failed (the error's message); the change stays pending.
  void SaveFailed(const QString& message);

 private:
  void SaveOnTimer();

  TDraftKeeper keeper_;
  std::function<Draft()> capture_;
  QTimer timer_;
  bool pending_ = false;
};

}  // namespace quillet
