/*
 * Runs quillet-send from the program's own directory with --find-server and the address, as a
 * child process owned by this object, and parses its standard output into a FoundServer. Only one
 * process runs at a time: Start stops any earlier one, and OnEnded ignores an end that does not
 * come from the current process. When the current process ends or fails to start, the callback
 * gets the address, the parsed result or nullopt, and a reason taken from standard error.
 */
#include "app/window/ServerSearch.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <utility>

namespace quillet {
namespace {

// The search's own limit is 15 seconds; this is only against a hung process.
constexpr int kKillAfterMs = 30000;

QString SearchProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/quillet-send"); }

}  // namespace

std::optional<FoundServer> ReadFoundServer(const QString& output) {
  FoundServer found;
  int fields = 0;
  for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    // Lines without ": ", or that begin with it, are skipped; for a key seen twice, the last value
    // wins.
    if (colon <= 0) continue;
    const QString key = line.left(colon);
    const QString value = line.mid(colon + 2).trimmed();
    if (key == QStringLiteral("server")) found.host = value, ++fields;
    if (key == QStringLiteral("port")) found.port = value.toInt(), ++fields;
    if (key == QStringLiteral("security")) found.security = value, ++fields;
    if (key == QStringLiteral("login")) found.login = value, ++fields;
    if (key == QStringLiteral("source")) found.source = value, ++fields;
    if (key == QStringLiteral("sent copy")) {
      // sent copy is optional and not counted; "not known" becomes an empty string.
      found.sentCopy = value == QStringLiteral("not known") ? QString() : value;
    }
  }
  // All five counted keys are needed, with a non-empty host and a port in 1..65535; a port that
  // does not parse as a number gives 0 and is refused.
  if (fields != 5 || found.host.isEmpty() || found.port <= 0 || found.port > 65535) return std::nullopt;
  return found;
}

TServerSearch::TServerSearch(Finished finished, QObject* parent)
    : QObject(parent), finished_(std::move(finished)) {}

TServerSearch::~TServerSearch() { Stop(); }

void TServerSearch::Start(const QString& address) {
  Stop();
  address_ = address;
  auto* process = new QProcess(this);
  process_ = process;
  process->setProgram(SearchProgram());
  process->setArguments({QStringLiteral("--find-server"), address});
  process->setStandardInputFile(QProcess::nullDevice());
  connect(process, &QProcess::finished, this, [this, process] { OnEnded(process); });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) OnEnded(process);
  });
  process->start();
  // The process is the timer's context, so the kill is dropped once the process has been deleted.
  QTimer::singleShot(kKillAfterMs, process, [process] { process->kill(); });
}

void TServerSearch::Stop() {
  if (process_ == nullptr) return;
  QProcess* process = std::exchange(process_, nullptr);
  process->disconnect(this);
  process->kill();
  process->waitForFinished(1000);  // a killed process ends at once; only reaped here
  delete process;
}

void TServerSearch::OnEnded(QProcess* process) {
  if (process != process_) return;
  process_ = nullptr;
  // deleteLater, not delete: this runs inside the process's own signal, and its output is still
  // read below.
  process->deleteLater();
  const QString output = QString::fromUtf8(process->readAllStandardOutput());
  const QString errors = QString::fromUtf8(process->readAllStandardError()).trimmed();
  const auto found = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0
                         ? ReadFoundServer(output)
                         : std::nullopt;
  QString reason = errors.section(QLatin1Char('\n'), 1, 1);  // the first reason after the headline
  if (reason.isEmpty()) reason = errors.section(QLatin1Char('\n'), 0, 0);
  // When the program could not be started at all, Qt's own error text becomes the reason.
  if (reason.isEmpty() && process->error() == QProcess::FailedToStart) reason = process->errorString();
  if (finished_) finished_(address_, found, reason);
}

}  // namespace quillet
