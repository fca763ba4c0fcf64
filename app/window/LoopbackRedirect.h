#pragma once
// The loopback end of a browser sign-in (RFC 8252 section 7.3): a listener
// on 127.0.0.1 only, at a port the system picks, that takes the browser's one
// redirect to "/" carrying the sign-in's state and answers it with a short
// page in Russian. Other paths get 404, a redirect with another state or none
// gets 400, and neither changes anything: any local program can reach the
// port. The listener closes after the redirect or when its time runs out,
// whichever comes first; it holds a few connections at a time, and further
// ones wait in the system's queue until one ends.
//
// QtNetworkAuth's reply handler would answer any path and stay open; this
// one is small enough to keep the rules exact. It is a plain socket watched
// by the event loop, so the window loads no network library for it.

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/FileDescriptor.h"

class QSocketNotifier;
class QTimer;

namespace quillet {

class TLoopbackRedirect : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDefaultLimit{std::chrono::minutes(3)};
  // Shortens every later listener's time, for tests; zero restores the default.
  static void SetTimeLimit(std::chrono::milliseconds limit);

  // Takes the redirect's query and returns the sentence the browser shows:
  // what happened and what to do next.
  using Handler = std::function<QString(const QString& query)>;

  static constexpr int kMaxConnections = 8;

  // state: the value the redirect's state parameter must have.
  TLoopbackRedirect(QString state, Handler handler, QObject* parent = nullptr);
  ~TLoopbackRedirect() override;

  // Starts listening; false when no port could be had.
  bool Listen();
  // "http://127.0.0.1:<port>/", while listening.
  QString RedirectUri() const;
  void Close();
  // The connections held open now (at most kMaxConnections).
  int Connections() const { return static_cast<int>(connections_.size()); }

 signals:
  // The time ran out with no redirect.
  void TimedOut();

 private:
  struct Connection;

  void Accept();
  void Read(Connection* connection);
  void Answer(Connection* connection, const QByteArray& status, const QString& sentence);
  void Drop(Connection* connection);

  QString state_;
  Handler handler_;
  TFileDescriptor listener_;
  unsigned short port_ = 0;
  std::unique_ptr<QSocketNotifier> accepting_;
  QTimer* timer_;
  bool answered_ = false;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace quillet
