#include "app/window/PasswordKeyring.h"

#include <QEventLoop>
#include <QTimer>
#include <mutex>
#include <optional>

#ifdef QUILLET_WITH_KEYCHAIN
#include <sys/stat.h>

#include <qt6keychain/keychain.h>
#endif

namespace quillet {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::mutex backendMutex;
std::shared_ptr<TPasswordKeyring::Backend> chosenBackend;

#ifdef QUILLET_WITH_KEYCHAIN

struct JobEnd {
  bool finished = false;
  QKeychain::Error error = QKeychain::OtherError;
  QString text;
};

// Starts the job and waits for it within the limit, with the window's input
// held back. A job still running then is left to end and delete itself;
// nothing of ours is touched by it.
JobEnd RunJob(QKeychain::Job* job, milliseconds limit) {
  auto end = std::make_shared<JobEnd>();
  QEventLoop loop;
  QObject::connect(job, &QKeychain::Job::finished, &loop, [end, &loop](QKeychain::Job* done) {
    end->finished = true;
    end->error = done->error();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) end->text = read->textData();
    loop.quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  job->setAutoDelete(true);
  job->start();
  if (!end->finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return *end;
}

// Where the bus libraries look for the session bus before they start one of
// their own ("autolaunch" through dbus-launch), which they wait for inside the
// call, beyond any time limit of ours - and that bus has no keyring anyway.
bool SessionBusKnown() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  struct stat info {};
  return !runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &info) == 0 &&
         S_ISSOCK(info.st_mode);
}

class KeychainBackend : public TPasswordKeyring::Backend {
 public:
  TPasswordKeyring::Found Read(const QString& service, const QString& key, milliseconds limit) override {
    if (!SessionBusKnown()) return {TPasswordKeyring::Outcome::unavailable, {}};
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    const JobEnd end = RunJob(job, limit);
    using Outcome = TPasswordKeyring::Outcome;
    if (end.finished && end.error == QKeychain::NoError) return {Outcome::done, end.text};
    if (end.finished && end.error == QKeychain::EntryNotFound) return {Outcome::notFound, {}};
    return {Outcome::unavailable, {}};
  }
  TPasswordKeyring::Outcome Write(const QString& service, const QString& key, const QString& password,
                                  milliseconds limit) override {
    if (!SessionBusKnown()) return TPasswordKeyring::Outcome::unavailable;
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(password);
    const JobEnd end = RunJob(job, limit);
    return end.finished && end.error == QKeychain::NoError ? TPasswordKeyring::Outcome::done
                                                           : TPasswordKeyring::Outcome::unavailable;
  }
};

#else

class KeychainBackend : public TPasswordKeyring::Backend {
 public:
  TPasswordKeyring::Found Read(const QString&, const QString&, milliseconds) override {
    return {TPasswordKeyring::Outcome::unavailable, {}};
  }
  TPasswordKeyring::Outcome Write(const QString&, const QString&, const QString&, milliseconds) override {
    return TPasswordKeyring::Outcome::unavailable;
  }
};

#endif

// The time left before the deadline; nothing when it has passed.
std::optional<milliseconds> TimeLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  if (left <= milliseconds::zero()) return std::nullopt;
  return left;
}

}  // namespace

void TPasswordKeyring::UseBackend(std::shared_ptr<Backend> backend) {
  const std::lock_guard lock(backendMutex);
  chosenBackend = std::move(backend);
}

TPasswordKeyring::TPasswordKeyring(QString service, QString key, milliseconds limit)
    : service_(std::move(service)), key_(std::move(key)), deadline_(Clock::now() + limit) {
  const std::lock_guard lock(backendMutex);
  backend_ = chosenBackend ? chosenBackend : std::make_shared<KeychainBackend>();
}

TPasswordKeyring::Found TPasswordKeyring::Read() const {
  const std::optional<milliseconds> left = TimeLeft(deadline_);
  if (!left) return {Outcome::unavailable, {}};
  return backend_->Read(service_, key_, *left);
}

TPasswordKeyring::Outcome TPasswordKeyring::Write(const QString& password) const {
  const std::optional<milliseconds> left = TimeLeft(deadline_);
  if (!left) return Outcome::unavailable;
  return backend_->Write(service_, key_, password, *left);
}

}  // namespace quillet
