#include "app/window/OAuthTokenClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "app/oauth/OAuthErrors.h"

namespace quillet {

namespace {

QNetworkRequest TokenRequest(const std::string& endpoint) {
  QNetworkRequest request(QUrl(QString::fromStdString(endpoint)));
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QStringLiteral("application/x-www-form-urlencoded"));
  request.setRawHeader("Accept", "application/json");
  // A token endpoint that redirects is not followed: the form holds secrets.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(TOAuthTokenClient::kTimeLimitMs);
  return request;
}

// No HTTP answer at all: the network, the name, or the certificate.
[[noreturn]] void RaiseUnreachable(const QNetworkReply& reply) {
  throw EQlOAuthSignInFailed(OAuthFailure::unreachable,
                             "The OAuth server " + reply.url().host().toStdString() +
                                 " cannot be reached: " + reply.errorString().toStdString());
}

}  // namespace

HttpAnswer PostTokenFormAndWait(const std::string& endpoint, const std::string& form) {
  QNetworkAccessManager network;
  std::unique_ptr<QNetworkReply> reply(
      network.post(TokenRequest(endpoint), QByteArray::fromStdString(form)));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) RaiseUnreachable(*reply);
  const QByteArray body = reply->readAll();
  return {status.toInt(), std::string(body.constData(), static_cast<size_t>(body.size()))};
}

TOAuthTokenClient::TOAuthTokenClient(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {}

void TOAuthTokenClient::Request(const std::string& endpoint, TokenGrant grant,
                                const std::string& form, Done done) {
  try {
    RequireSafeEndpoint(endpoint);
  } catch (...) {
    QTimer::singleShot(0, this, [done, failure = std::current_exception()] { done(failure, {}); });
    return;
  }
  QNetworkReply* reply = network_->post(TokenRequest(endpoint), QByteArray::fromStdString(form));
  connect(reply, &QNetworkReply::finished, this, [this, reply, grant, done] {
    reply->deleteLater();
    Finished(reply, grant, done);
  });
}

void TOAuthTokenClient::Abort() {
  for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
}

void TOAuthTokenClient::Finished(QNetworkReply* reply, TokenGrant grant, const Done& done) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  std::exception_ptr failure;
  TokenAnswer answer;
  try {
    if (!status.isValid()) RaiseUnreachable(*reply);
    const QByteArray body = reply->readAll();
    answer =
        ReadTokenAnswer(grant, status.toInt(), std::string_view(body.constData(), body.size()));
  } catch (...) {
    failure = std::current_exception();
  }
  done(failure, std::move(answer));
}

}  // namespace quillet
