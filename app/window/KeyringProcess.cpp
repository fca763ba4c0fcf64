#include "app/window/KeyringProcess.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include "app/window/KeyringMessages.h"
#include "app/window/SessionBus.h"

namespace quillet {

namespace {

using std::chrono::milliseconds;

// A killed helper is gone at once; this only bounds reaping it.
constexpr int kReapMilliseconds = 1000;

}  // namespace

TKeyringProcess::TKeyringProcess(QString program, QStringList arguments)
    : program_(std::move(program)), arguments_(std::move(arguments)) {}

TPasswordKeyring::Found TKeyringProcess::Read(const QString& service, const QString& key, milliseconds limit) {
  return Ask(EncodeKeyringRequest({false, limit, service, key, {}}), limit);
}

TPasswordKeyring::Outcome TKeyringProcess::Write(const QString& service, const QString& key,
                                                 const QString& password, milliseconds limit) {
  const auto found = Ask(EncodeKeyringRequest({true, limit, service, key, password}), limit);
  return found.outcome == TPasswordKeyring::Outcome::done ? found.outcome : TPasswordKeyring::Outcome::unavailable;
}

// Runs the helper and waits for its reply within the limit, with the window's
// input held back but its painting going on.
TPasswordKeyring::Found TKeyringProcess::Ask(const QByteArray& request, milliseconds limit) const {
  // Without a known session bus the bus library would start one of its own -
  // and that bus has no keyring: the helper would cost the whole limit at
  // every start and close for nothing.
  if (!SessionBusKnown()) return {TPasswordKeyring::Outcome::unavailable, {}};
  QProcess helper;
  helper.setProgram(program_);
  helper.setArguments(arguments_);
  helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QEventLoop loop;
  bool ended = false;
  const auto end = [&ended, &loop] {
    ended = true;
    loop.quit();
  };
  QObject::connect(&helper, &QProcess::finished, &loop, end);
  QObject::connect(&helper, &QProcess::errorOccurred, &loop, end);
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  helper.start();
  helper.write(request);
  helper.closeWriteChannel();
  if (!ended) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (helper.state() != QProcess::NotRunning) {
    helper.kill();
    helper.waitForFinished(kReapMilliseconds);
    return {TPasswordKeyring::Outcome::unavailable, {}};
  }
  if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
    return {TPasswordKeyring::Outcome::unavailable, {}};
  }
  return DecodeKeyringReply(helper.readAllStandardOutput());
}

}  // namespace quillet
