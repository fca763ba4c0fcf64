#include "app/window/LoopbackRedirect.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>

#include "app/oauth/OAuthProvider.h"

namespace quillet {
namespace {

std::atomic<long long> timeLimitMs{0};

// A browser's request line and headers fit easily; anything longer is no browser.
constexpr qsizetype kMaxRequest = 16 * 1024;
// A connection that says nothing is dropped, so it cannot hold the sign-in.
constexpr int kConnectionLimitMs = 10000;

QString Page(const QString& sentence) {
  return QStringLiteral(
             "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
             "<title>Quillet</title></head><body><p>%1</p></body></html>")
      .arg(sentence.toHtmlEscaped());
}

}  // namespace

void TLoopbackRedirect::SetTimeLimit(std::chrono::milliseconds limit) {
  timeLimitMs = limit.count();
}

TLoopbackRedirect::TLoopbackRedirect(QString state, Handler handler, QObject* parent)
    : QObject(parent),
      state_(std::move(state)),
      handler_(std::move(handler)),
      server_(new QTcpServer(this)),
      timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    Close();
    emit TimedOut();
  });
  // Qt takes connections from the system ahead of us only this far.
  server_->setMaxPendingConnections(1);
  connect(server_, &QTcpServer::newConnection, this, &TLoopbackRedirect::Accept);
}

TLoopbackRedirect::~TLoopbackRedirect() { Close(); }

bool TLoopbackRedirect::Listen() {
  // Never QHostAddress::Any: the code must not be reachable from the network.
  if (!server_->listen(QHostAddress(QHostAddress::LocalHost), 0)) return false;
  const long long limit = timeLimitMs.load();
  timer_->start(limit > 0 ? std::chrono::milliseconds(limit) : kDefaultLimit);
  return true;
}

QString TLoopbackRedirect::RedirectUri() const {
  return QStringLiteral("http://127.0.0.1:%1/").arg(server_->serverPort());
}

void TLoopbackRedirect::Close() {
  timer_->stop();
  server_->close();
}

// Past the limit the rest wait in the kernel's queue, not in our descriptors.
void TLoopbackRedirect::Accept() {
  while (connections_ < kMaxConnections) {
    QTcpSocket* socket = server_->nextPendingConnection();
    if (socket == nullptr) break;
    ++connections_;
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, &TLoopbackRedirect::Dropped);
    QTimer::singleShot(kConnectionLimitMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
  }
  if (connections_ >= kMaxConnections) server_->pauseAccepting();
}

void TLoopbackRedirect::Dropped() {
  --connections_;
  if (!server_->isListening()) return;
  server_->resumeAccepting();
  // Connections that queued meanwhile announce nothing new.
  if (server_->hasPendingConnections()) Accept();
}

// The request stays in the socket's buffer until its headers are complete.
void TLoopbackRedirect::Read(QTcpSocket* socket) {
  if (socket->bytesAvailable() > kMaxRequest) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  const QByteArray head = socket->peek(kMaxRequest);
  if (!head.contains("\r\n\r\n")) return;
  socket->readAll();
  const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
  if (requestLine.size() != 3 || requestLine[0] != "GET") {
    Answer(socket, "405 Method Not Allowed",
           QStringLiteral("Здесь Quillet ждёт только ответа на вход."));
    return;
  }
  const QByteArray target = requestLine[1];
  const qsizetype question = target.indexOf('?');
  if (target.left(question) != "/" || answered_) {
    Answer(socket, "404 Not Found", QStringLiteral("Здесь Quillet ждёт только ответа на вход."));
    return;
  }
  const QString query = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
  // Another sign-in's answer, or a stranger's: the real one may still come.
  if (FormField(query.toStdString(), "state") != state_.toStdString()) {
    Answer(socket, "400 Bad Request",
           QStringLiteral("Этот ответ не относится к входу, которого ждёт Quillet. Завершите вход "
                          "во вкладке, которую открыл Quillet."));
    return;
  }
  answered_ = true;
  Close();
  Answer(socket, "200 OK", handler_(query));
}

void TLoopbackRedirect::Answer(QTcpSocket* socket, const QByteArray& status,
                               const QString& sentence) {
  const QByteArray body = Page(sentence).toUtf8();
  socket->write("HTTP/1.1 " + status +
                "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                "Connection: close\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n" + body);
  socket->disconnectFromHost();
}

}  // namespace quillet
