/*
 * Reads the keyring on a thread of its own and puts the password into the box once the read has
 * finished; Answered checks without waiting, Finish waits for the thread.
 */
#include "app/window/KeyringPasswordRead.h"

#include <QLineEdit>
#include <QThread>
#include <atomic>

namespace quillet {

struct TKeyringPasswordRead::Answer {
  TPasswordKeyring::Found found{TPasswordKeyring::Outcome::unavailable, {}};
  std::atomic<bool> ready = false;
};

TKeyringPasswordRead::TKeyringPasswordRead(QLineEdit* box, TPasswordKeyring keyring)
    : box_(box), answer_(std::make_shared<Answer>()) {
  thread_.reset(QThread::create([answer = answer_, keyring = std::move(keyring)] {
    answer->found = keyring.Read();
    // The release store pairs with the acquire load in Take, so found is fully written before
    // ready reads true.
    answer->ready.store(true, std::memory_order_release);
  }));
  connect(thread_.get(), &QThread::finished, this, &TKeyringPasswordRead::Take);
  thread_->start();
}

TKeyringPasswordRead::~TKeyringPasswordRead() { thread_->wait(); }

bool TKeyringPasswordRead::Answered() {
  Take();
  return taken_;
}

void TKeyringPasswordRead::Finish() {
  thread_->wait();
  Take();
}

void TKeyringPasswordRead::Take() {
  if (taken_ || !answer_->ready.load(std::memory_order_acquire)) return;
  taken_ = true;
  const TPasswordKeyring::Found& found = answer_->found;
  // A password the user typed meanwhile is never overwritten.
  if (found.outcome == TPasswordKeyring::Outcome::done && box_ && box_->text().isEmpty()) {
    box_->setText(found.password);
  }
}

}  // namespace quillet
