#include "app/window/KeyringHelper.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "app/window/KeyringMessages.h"

#ifdef QUILLET_WITH_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace quillet {

namespace {

using Outcome = TPasswordKeyring::Outcome;

#ifdef QUILLET_WITH_KEYCHAIN

struct JobEnd {
  bool finished = false;
  QKeychain::Error error = QKeychain::OtherError;
  QString text;
};

// Starts the job and waits for it within the limit. A job still running then
// is left behind: the process ends right after.
JobEnd RunJob(QKeychain::Job* job, std::chrono::milliseconds limit) {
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
  if (!end->finished) loop.exec();
  return *end;
}

TPasswordKeyring::Found Ask(const KeyringRequest& request) {
  if (request.write) {
    auto* job = new QKeychain::WritePasswordJob(request.service);
    job->setKey(request.key);
    job->setTextData(request.password);
    const JobEnd end = RunJob(job, request.limit);
    return {end.finished && end.error == QKeychain::NoError ? Outcome::done : Outcome::unavailable, {}};
  }
  auto* job = new QKeychain::ReadPasswordJob(request.service);
  job->setKey(request.key);
  const JobEnd end = RunJob(job, request.limit);
  if (end.finished && end.error == QKeychain::NoError) return {Outcome::done, end.text};
  if (end.finished && end.error == QKeychain::EntryNotFound) return {Outcome::notFound, {}};
  return {Outcome::unavailable, {}};
}

#else

TPasswordKeyring::Found Ask(const KeyringRequest&) { return {Outcome::unavailable, {}}; }

#endif

// The whole of standard input: the window writes the request and closes it.
QByteArray ReadRequest() {
  QFile input;
  if (!input.open(stdin, QIODevice::ReadOnly)) return {};
  return input.readAll();
}

}  // namespace

int RunKeyringHelper(int argc, char* argv[]) {
  const QCoreApplication application(argc, argv);
  const auto request = DecodeKeyringRequest(ReadRequest());
  if (!request) return 2;
  // The window ends this process when its limit runs out; should the window
  // itself be gone by then, nobody would, so the process ends itself a moment
  // later, whatever call it is waiting in.
  ::alarm(static_cast<unsigned>(request->limit.count() / 1000 + 2));
  const QByteArray reply = EncodeKeyringReply(Ask(*request));
  if (std::fwrite(reply.constData(), 1, static_cast<std::size_t>(reply.size()), stdout) !=
          static_cast<std::size_t>(reply.size()) ||
      std::fflush(stdout) != 0) {
    return 1;
  }
  // A job left running must not hold the exit up in its destructor.
  std::_Exit(0);
}

}  // namespace quillet
