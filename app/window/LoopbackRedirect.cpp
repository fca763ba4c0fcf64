#include "app/window/LoopbackRedirect.h"

#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "app/oauth/OAuthProvider.h"

namespace quillet {
namespace {

std::atomic<long long> timeLimitMs{0};

// A browser's request line and headers fit easily; anything longer is no browser.
constexpr qsizetype kMaxRequest = 16 * 1024;
// How many connections the system keeps waiting for us.
constexpr int kBacklog = 64;
// A connection that says nothing is dropped, so it cannot hold the sign-in.
constexpr int kConnectionLimitMs = 10000;

QString Page(const QString& sentence) {
  return QStringLiteral(
             "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
             "<title>Quillet</title></head><body><p>%1</p></body></html>")
      .arg(sentence.toHtmlEscaped());
}

}  // namespace

// One connection taken from the listener: its socket, what it said so far,
// and its time.
struct TLoopbackRedirect::Connection {
  TFileDescriptor socket;
  std::unique_ptr<QSocketNotifier> readable;
  QByteArray request;
  QTimer limit;
  bool answered = false;  // only its end is awaited now
};

void TLoopbackRedirect::SetTimeLimit(std::chrono::milliseconds limit) {
  timeLimitMs = limit.count();
}

TLoopbackRedirect::TLoopbackRedirect(QString state, Handler handler, QObject* parent)
    : QObject(parent), state_(std::move(state)), handler_(std::move(handler)), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    Close();
    emit TimedOut();
  });
}

TLoopbackRedirect::~TLoopbackRedirect() = default;

bool TLoopbackRedirect::Listen() {
  TFileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // Never INADDR_ANY: the code must not be reachable from the network.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener.Valid() || ::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener.Get(), kBacklog) != 0 ||
      ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  port_ = ntohs(address.sin_port);
  listener_ = std::move(listener);
  accepting_ = std::make_unique<QSocketNotifier>(listener_.Get(), QSocketNotifier::Read);
  connect(accepting_.get(), &QSocketNotifier::activated, this, &TLoopbackRedirect::Accept);
  const long long limit = timeLimitMs.load();
  timer_->start(limit > 0 ? std::chrono::milliseconds(limit) : kDefaultLimit);
  return true;
}

QString TLoopbackRedirect::RedirectUri() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

// Connections already taken still get their answer.
void TLoopbackRedirect::Close() {
  timer_->stop();
  accepting_.reset();
  listener_.Reset();
}

// Past the limit the rest wait in the kernel's queue, not in our descriptors.
void TLoopbackRedirect::Accept() {
  while (listener_.Valid() && connections_.size() < kMaxConnections) {
    TFileDescriptor socket(::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket.Valid()) break;
    auto& connection = *connections_.emplace_back(std::make_unique<Connection>());
    connection.socket = std::move(socket);
    connection.readable = std::make_unique<QSocketNotifier>(connection.socket.Get(), QSocketNotifier::Read);
    connect(connection.readable.get(), &QSocketNotifier::activated, this, [this, &connection] { Read(&connection); });
    // A connection that says nothing is dropped, so it cannot hold the sign-in.
    connection.limit.setSingleShot(true);
    connect(&connection.limit, &QTimer::timeout, this, [this, &connection] { Drop(&connection); });
    connection.limit.start(kConnectionLimitMs);
  }
  if (accepting_) accepting_->setEnabled(connections_.size() < kMaxConnections);
}

// Its notifier may be the one calling: the connection goes once the event
// loop is back.
void TLoopbackRedirect::Drop(Connection* connection) {
  connection->readable->setEnabled(false);
  connection->limit.stop();
  QTimer::singleShot(0, this, [this, connection] {
    std::erase_if(connections_, [connection](const auto& one) { return one.get() == connection; });
    Accept();
  });
}

// The request is gathered until its headers are complete.
void TLoopbackRedirect::Read(Connection* connection) {
  char block[4096];
  const ssize_t got = ::recv(connection->socket.Get(), block, sizeof block, 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0 || connection->answered) {
    // The end (or, after the answer, whatever else it sends) is not read on.
    if (got <= 0) Drop(connection);
    return;
  }
  connection->request.append(block, got);
  if (connection->request.size() > kMaxRequest) {
    Drop(connection);
    return;
  }
  const QByteArray& head = connection->request;
  if (!head.contains("\r\n\r\n")) return;
  const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
  if (requestLine.size() != 3 || requestLine[0] != "GET") {
    Answer(connection, "405 Method Not Allowed", QStringLiteral("Здесь Quillet ждёт только ответа на вход."));
    return;
  }
  const QByteArray target = requestLine[1];
  const qsizetype question = target.indexOf('?');
  if (target.left(question) != "/" || answered_) {
    Answer(connection, "404 Not Found", QStringLiteral("Здесь Quillet ждёт только ответа на вход."));
    return;
  }
  const QString query = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
  // Another sign-in's answer, or a stranger's: the real one may still come.
  if (FormField(query.toStdString(), "state") != state_.toStdString()) {
    Answer(connection, "400 Bad Request",
           QStringLiteral("Этот ответ не относится к входу, которого ждёт Quillet. Завершите вход "
                          "во вкладке, которую открыл Quillet."));
    return;
  }
  answered_ = true;
  Close();
  Answer(connection, "200 OK", handler_(query));
}

// The page is a few hundred bytes: the socket's buffer takes it whole. The
// connection is then half closed and kept until the browser closes its end,
// so the page is never cut by a reset.
void TLoopbackRedirect::Answer(Connection* connection, const QByteArray& status, const QString& sentence) {
  const QByteArray body = Page(sentence).toUtf8();
  const QByteArray response = "HTTP/1.1 " + status +
                              "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                              "Connection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body;
  connection->answered = true;
  if (::send(connection->socket.Get(), response.constData(), static_cast<size_t>(response.size()),
             MSG_NOSIGNAL) != response.size()) {
    Drop(connection);
    return;
  }
  ::shutdown(connection->socket.Get(), SHUT_WR);
}

}  // namespace quillet
