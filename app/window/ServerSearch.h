#pragma once
// The search for the server of an address, for the window: quillet-send
// --find-server, beside the program, runs it in a process of its own, so the
// window loads nothing for it, never waits for it, and ends it at once by
// killing the process (Stop, closing the window, destroying this object).

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QProcess;

namespace quillet {

struct FoundServer {
  QString host;
  int port = 0;
  QString security;  // "implicit TLS" or "STARTTLS"
  QString login;
  QString source;    // "from the provider table", ...
  QString sentCopy;  // "imaps://host:port", empty when not known
};

// Reads what quillet-send --find-server printed; nullopt when it is not a
// complete answer.
std::optional<FoundServer> ReadFoundServer(const QString& output);

class TServerSearch : public QObject {
  Q_OBJECT

 public:
  // found is nullopt when nothing was found; reason then says why, in the
  // search's own words.
  using Finished = std::function<void(const QString& address, const std::optional<FoundServer>& found,
                                      const QString& reason)>;

  TServerSearch(Finished finished, QObject* parent);
  ~TServerSearch() override;

  // Ends a search still running, then starts one for the address.
  void Start(const QString& address);
  // Ends the running search, if any, without a word.
  void Stop();
  bool Running() const { return process_ != nullptr; }

 private:
  void OnEnded(QProcess* process);

  Finished finished_;
  QProcess* process_ = nullptr;
  QString address_;
};

}  // namespace quillet
