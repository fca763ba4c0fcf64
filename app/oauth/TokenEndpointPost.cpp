/*
 * Posts a token form with one libcurl easy handle per call and returns the status and body of
 * whatever HTTP answer came, whatever its status; the caller reads that answer. Both public calls
 * go through Post, which differs only in whether a stop flag is polled during the transfer. Every
 * failure before an HTTP status exists, from loading libcurl to a timeout or an abort, becomes one
 * EQlOAuthSignInFailed of kind unreachable.
 */
#include "app/oauth/TokenEndpointPost.h"

#include <curl/curl.h>

#include <memory>

#include "app/curl/CurlLibrary.h"
#include "app/curl/TrustStore.h"
#include "app/oauth/OAuthErrors.h"

namespace quillet {
namespace {

// What is kept of an answer; token answers are a few kilobytes.
constexpr size_t kMaxAnswer = 1024 * 1024;

// libcurl's write callback. libcurl treats any return other than size times count as an error, so
// returning 0 once the body would pass kMaxAnswer ends the transfer, and Post reports that as
// unreachable rather than returning a cut body.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  const size_t bytes = size * count;
  if (body->size() + bytes > kMaxAnswer) return 0;
  body->append(data, bytes);
  return bytes;
}

// libcurl asks about a second apart while it waits: a stopped request ends then.
int StopWhenAsked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer, and curl_easy_perform then reports that as a failure.
  return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

HttpAnswer Post(const std::string& endpoint, const std::string& form, const std::atomic<bool>* stop) {
  try {
    LoadCurl();
  } catch (const EQlCurlUnavailable& unavailable) {
    throw EQlOAuthSignInFailed(OAuthFailure::unreachable, "The OAuth server " + endpoint +
                                                               " cannot be reached: " +
                                                               unavailable.Message());
  }
  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    throw EQlOAuthSignInFailed(OAuthFailure::unreachable,
                               "The OAuth server " + endpoint +
                                   " cannot be reached: the HTTP client could not start");
  }
  // The handle only points at this list, so the list has to stay alive through curl_easy_perform.
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  const std::unique_ptr<curl_slist, ListDeleter> headerList(headers);
  HttpAnswer answer;
  // libcurl writes its own wording of a failure here; when it writes none, the buffer stays empty
  // and the message falls back to curl_easy_strerror.
  char reason[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy.get(), CURLOPT_URL, endpoint.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);  // the form holds secrets
  UseTrustStore(easy.get());
  // POSTFIELDS keeps a pointer to form's bytes rather than a copy, so form must outlive the
  // perform; it does, as the caller's reference.
  curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, kTokenEndpointLimitSeconds);
  // Keeps libcurl from using signals for its timeouts, since the stoppable variant can run on a
  // thread of its own.
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, reason);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer.body);
  if (stop != nullptr) {
    // Progress callbacks are off by default; turning them on is what makes libcurl call
    // StopWhenAsked.
    curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_XFERINFOFUNCTION, StopWhenAsked);
    curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
  }
  const CURLcode result = curl_easy_perform(easy.get());
  if (result != CURLE_OK) {
    // No HTTP answer at all: the network, the name, or the certificate.
    throw EQlOAuthSignInFailed(OAuthFailure::unreachable,
                               "The OAuth server " + endpoint + " cannot be reached: " +
                                   (reason[0] != '\0' ? reason : curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  answer.status = static_cast<int>(status);
  return answer;
}

}  // namespace

HttpAnswer PostTokenForm(const std::string& endpoint, const std::string& form) {
  return Post(endpoint, form, nullptr);
}

HttpAnswer PostTokenFormUntil(const std::string& endpoint, const std::string& form,
                              const std::atomic<bool>& stop) {
  return Post(endpoint, form, &stop);
}

}  // namespace quillet
