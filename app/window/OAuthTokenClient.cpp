/*
 * Posts token forms on one thread per request and brings each answer back to this object's thread,
 * where Answered joins that thread and calls done unless the request was stopped.
 */
#include "app/window/OAuthTokenClient.h"

#include <QTimer>
#include <algorithm>

#include "app/oauth/TokenEndpointPost.h"

namespace quillet {

TOAuthTokenClient::TOAuthTokenClient(QObject* parent) : QObject(parent) {}

TOAuthTokenClient::~TOAuthTokenClient() {
  Abort();
  for (const auto& asked : asked_) asked->thread.join();
}

void TOAuthTokenClient::Request(const std::string& endpoint, TokenGrant grant,
                                const std::string& form, Done done) {
  try {
    RequireSafeEndpoint(endpoint);
  } catch (...) {
    // A refused endpoint is still reported later, never inside Request.
    QTimer::singleShot(0, this, [done, failure = std::current_exception()] { done(failure, {}); });
    return;
  }
  // The unique_ptr keeps each Asked at one address while the vector grows, so the thread may hold
  // the raw pointer.
  Asked* asked = asked_.emplace_back(std::make_unique<Asked>()).get();
  asked->thread = std::thread([this, asked, endpoint, grant, form, done = std::move(done)] {
    std::exception_ptr failure;
    TokenAnswer answer;
    try {
      const HttpAnswer http = PostTokenFormUntil(endpoint, form, asked->stop);
      answer = ReadTokenAnswer(grant, http.status, http.body);
    } catch (...) {
      failure = std::current_exception();
    }
    // Dropped with the client when it is gone by then.
    QMetaObject::invokeMethod(
        this, [this, asked, failure, answer = std::move(answer), done] { Answered(asked, failure, answer, done); },
        Qt::QueuedConnection);
  });
}

void TOAuthTokenClient::Abort() {
  // Only flags the requests; each entry stays in asked_ until its own Answered removes it.
  for (const auto& asked : asked_) asked->stop = true;
}

void TOAuthTokenClient::Answered(Asked* asked, std::exception_ptr failure, TokenAnswer answer,
                                 const Done& done) {
  const auto found = std::find_if(asked_.begin(), asked_.end(),
                                   [asked](const auto& one) { return one.get() == asked; });
  // Its last step was to hand the answer over.
  (*found)->thread.join();
  // Read after the join. Abort only sets stop, which is how done is skipped even for an answer
  // already queued.
  const bool stopped = (*found)->stop;
  asked_.erase(found);
  if (!stopped) done(failure, std::move(answer));
}

}  // namespace quillet
