#pragma once
// The password read from the desktop's keyring while the window is already
// up: the keyring (its helper, the bus, an unlock prompt) may take seconds,
// and the window never waits for it at start. The read runs on a thread of
// its own; when it answers, the password box is filled unless the user has
// typed into it meanwhile. Until then an empty box says nothing about the
// keyring, so whoever saves the password asks Answered() first.

#include <QObject>
#include <QPointer>
#include <memory>

#include "app/window/PasswordKeyring.h"

class QLineEdit;
class QThread;

namespace quillet {

class TKeyringPasswordRead : public QObject {
  Q_OBJECT

 public:
  // Starts the read for the box; the keyring's limit starts now.
  explicit TKeyringPasswordRead(QLineEdit* box, TPasswordKeyring keyring = TPasswordKeyring());
  // Waits for a read still running (it ends within the keyring's limit).
  ~TKeyringPasswordRead() override;

  // The keyring has answered, and the box was filled if it was to be.
  bool Answered();
  // Waits for the answer (within the keyring's limit) and fills the box.
  void Finish();

 private:
  struct Answer;
  void Take();

  QPointer<QLineEdit> box_;
  std::shared_ptr<Answer> answer_;
  std::unique_ptr<QThread> thread_;
  bool taken_ = false;
};

}  // namespace quillet
