/*
 * Performs one HTTPS GET through a curl multi handle so that the wait can be cut short. The easy
 * handle allows HTTPS only, checks peer and host name, follows no redirect and feeds the body
 * through Collect into the reply. A loop drives the transfer in 50 ms polls while a cancel Hook
 * wakes the poll early. The reply is marked answered only when the transfer completed, and then
 * carries the status, any redirect target and the body.
 */
#include "app/discovery/HttpsFetch.h"

#include <curl/curl.h>

#include <memory>

#include "app/curl/CurlLibrary.h"
#include "app/curl/TrustStore.h"
#include "coders/PercentEncoding.h"

namespace quillet {
namespace {

// A settings document is a few kilobytes; anything much larger is not one.
constexpr size_t kMaxBody = 256 * 1024;
constexpr int kCancelCheckMs = 50;


struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// Returning a count other than bytes makes curl fail the transfer, so e.g. 250 KiB already held
// plus an 8 KiB chunk passes kMaxBody and the whole fetch ends with an error instead of a cut-off
// document.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  auto* reply = static_cast<HttpsReply*>(target);
  const size_t bytes = size * count;
  if (reply->body.size() + bytes > kMaxBody) return 0;  // ends the transfer
  reply->body.append(data, bytes);
  return bytes;
}

}  // namespace

std::string QueryEscaped(const std::string& text) { return PercentEncode(text); }

HttpsReply FetchHttps(const std::string& url, const HttpsRoute& route, int32_t limitMs,
                      DiscoveryCancel& cancel) {
  HttpsReply reply;
  try {
    LoadCurl();
  } catch (const EQlCurlUnavailable& unavailable) {
    reply.error = unavailable.Message();
    return reply;
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    reply.error = "cannot start an HTTPS request";
    return reply;
  }
  CURL* h = easy.get();
  // curl writes its detailed message here; the buffer has to stay alive until the transfer is
  // over.
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  UseTrustStore(h);
  // The whole transfer and the connect phase get the same limit.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limitMs));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limitMs));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Quillet");
  std::unique_ptr<curl_slist, ListDeleter> connectTo;
  for (const std::string& entry : route.connectTo) {
    // release hands the list to curl_slist_append and reset takes back the head it returns, so the
    // unique_ptr owns the list after each entry.
    connectTo.reset(curl_slist_append(connectTo.release(), entry.c_str()));
  }
  if (connectTo) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo.get());

  curl_multi_add_handle(multi.get(), h);
  CURLcode result = CURLE_OK;
  bool finished = false;
  {
    // The hook lives only for the loop; a Cancel from another thread calls curl_multi_wakeup,
    // which returns curl_multi_poll early so the flag is checked at once.
    DiscoveryCancel::Hook hook(cancel, [m = multi.get()] { curl_multi_wakeup(m); });
    while (!finished && !cancel.Cancelled()) {
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
          result = message->data.result;
          finished = true;
        }
      }
      // Waits up to 50 ms for socket activity before the next perform.
      if (!finished) curl_multi_poll(multi.get(), nullptr, 0, kCancelCheckMs, nullptr);
    }
  }
  // The easy handle is detached before either handle is cleaned up at the end of scope.
  curl_multi_remove_handle(multi.get(), h);
  if (!finished) {
    reply.error = cancel.Cancelled() ? "cancelled" : "the request could not run";
    return reply;
  }
  if (result != CURLE_OK) {
    // curl's own error text is preferred; the generic code text is used when it stayed empty.
    reply.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    return reply;
  }
  reply.answered = true;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  char* location = nullptr;
  // The redirect target is read even though curl did not follow it, so the caller can judge it.
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    reply.location = location;
  }
  return reply;
}

}  // namespace quillet
