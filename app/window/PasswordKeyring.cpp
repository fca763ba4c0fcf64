/*
 * Chooses, under one mutex, the backend each keyring object uses: a backend set by UseBackend if
 * any, else a helper-process backend when a helper program is set and QtKeychain is compiled in,
 * else one that always answers unavailable. Each object fixes its deadline when it is made, and
 * each Read or Write hands the backend only the time still left, so all calls of one object
 * together stay within its limit.
 */
#include "app/window/PasswordKeyring.h"

#include <mutex>
#include <optional>

#include "app/window/KeyringProcess.h"

namespace quillet {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::mutex backendMutex;
std::shared_ptr<TPasswordKeyring::Backend> chosenBackend;

struct Helper {
  QString program;
  QStringList arguments;
};
Helper chosenHelper;

class NoKeyring : public TPasswordKeyring::Backend {
 public:
  TPasswordKeyring::Found Read(const QString&, const QString&, milliseconds) override {
    return {TPasswordKeyring::Outcome::unavailable, {}};
  }
  TPasswordKeyring::Outcome Write(const QString&, const QString&, const QString&, milliseconds) override {
    return TPasswordKeyring::Outcome::unavailable;
  }
};

// The keyring through the helper; built without QtKeychain, there is none.
std::shared_ptr<TPasswordKeyring::Backend> DesktopBackend() {
#ifdef QUILLET_WITH_KEYCHAIN
  if (!chosenHelper.program.isEmpty()) {
    return std::make_shared<TKeyringProcess>(chosenHelper.program, chosenHelper.arguments);
  }
#endif
  return std::make_shared<NoKeyring>();
}

// The time left before the deadline; nothing when it has passed.
std::optional<milliseconds> TimeLeft(Clock::time_point deadline) {
  // Rounded down to whole milliseconds: with a 5000 ms limit and 4999.4 ms gone, 0.6 ms is left,
  // this gives 0, and the call is refused.
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  if (left <= milliseconds::zero()) return std::nullopt;
  return left;
}

}  // namespace

void TPasswordKeyring::UseHelper(QString program, QStringList arguments) {
  const std::lock_guard lock(backendMutex);
  chosenHelper = {std::move(program), std::move(arguments)};
}

void TPasswordKeyring::UseBackend(std::shared_ptr<Backend> backend) {
  const std::lock_guard lock(backendMutex);
  chosenBackend = std::move(backend);
}

TPasswordKeyring::TPasswordKeyring(QString service, QString key, milliseconds limit)
    : service_(std::move(service)), key_(std::move(key)), deadline_(Clock::now() + limit) {
  const std::lock_guard lock(backendMutex);
  // The backend is picked once, here, so a later UseBackend or UseHelper affects only objects made
  // after it.
  backend_ = chosenBackend ? chosenBackend : DesktopBackend();
}

TPasswordKeyring::Found TPasswordKeyring::Read() const {
  const std::optional<milliseconds> left = TimeLeft(deadline_);
  // Once the deadline has passed, the backend is not called at all and the keyring counts as
  // unavailable.
  if (!left) return {Outcome::unavailable, {}};
  return backend_->Read(service_, key_, *left);
}

TPasswordKeyring::Outcome TPasswordKeyring::Write(const QString& password) const {
  const std::optional<milliseconds> left = TimeLeft(deadline_);
  if (!left) return Outcome::unavailable;
  return backend_->Write(service_, key_, password, *left);
}

}  // namespace quillet
