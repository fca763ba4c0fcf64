#include "app/window/OAuthTokenClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "app/oauth/OAuthErrors.h"

namespace quillet {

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
  QNetworkRequest request(QUrl(QString::fromStdString(endpoint)));
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QStringLiteral("application/x-www-form-urlencoded"));
  request.setRawHeader("Accept", "application/json");
  // A token endpoint that redirects is not followed: the form holds secrets.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(kTimeLimitMs);
  QNetworkReply* reply = network_->post(request, QByteArray::fromStdString(form));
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
    if (!status.isValid()) {
      // No HTTP answer at all: the network, the name, or the certificate.
      throw EQlOAuthSignInFailed("Сервер входа " + reply->url().host().toStdString() +
                                 " недоступен: " + reply->errorString().toStdString() +
                                 ". Проверьте подключение к сети и отправьте письмо ещё раз");
    }
    const QByteArray body = reply->readAll();
    answer =
        ReadTokenAnswer(grant, status.toInt(), std::string_view(body.constData(), body.size()));
  } catch (...) {
    failure = std::current_exception();
  }
  done(failure, std::move(answer));
}

}  // namespace quillet
