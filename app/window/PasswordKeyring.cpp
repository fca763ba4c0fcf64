#include "app/window/PasswordKeyring.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>

#ifdef QUILLET_WITH_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace quillet {

TPasswordKeyring::TPasswordKeyring(QString service, QString key)
    : service_(std::move(service)), key_(std::move(key)) {}

#ifdef QUILLET_WITH_KEYCHAIN
namespace {

struct JobEnd {
  bool finished = false;
  QKeychain::Error error = QKeychain::OtherError;
  QString text;
};

// Starts the job and waits for it within the limit. A job still running then
// is left to end and delete itself; nothing of ours is touched by it.
JobEnd RunJob(QKeychain::Job* job) {
  auto end = std::make_shared<JobEnd>();
  QEventLoop loop;
  QObject::connect(job, &QKeychain::Job::finished, &loop, [end, &loop](QKeychain::Job* done) {
    end->finished = true;
    end->error = done->error();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) end->text = read->textData();
    loop.quit();
  });
  QTimer::singleShot(TPasswordKeyring::kLimit, &loop, &QEventLoop::quit);
  job->setAutoDelete(true);
  job->start();
  if (!end->finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return *end;
}

}  // namespace

TPasswordKeyring::Found TPasswordKeyring::Read() const {
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(key_);
  const JobEnd end = RunJob(job);
  if (end.finished && end.error == QKeychain::NoError) return {Outcome::done, end.text};
  if (end.finished && end.error == QKeychain::EntryNotFound) return {Outcome::notFound, {}};
  return {Outcome::unavailable, {}};
}

TPasswordKeyring::Outcome TPasswordKeyring::Write(const QString& password) const {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(key_);
  job->setTextData(password);
  const JobEnd end = RunJob(job);
  return end.finished && end.error == QKeychain::NoError ? Outcome::done : Outcome::unavailable;
}

#else

TPasswordKeyring::Found TPasswordKeyring::Read() const { return {Outcome::unavailable, {}}; }

TPasswordKeyring::Outcome TPasswordKeyring::Write(const QString&) const { return Outcome::unavailable; }

#endif

}  // namespace quillet
