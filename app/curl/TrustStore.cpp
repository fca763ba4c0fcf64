/*
 * Points a libcurl handle at the certificate file and folder named by SSL_CERT_FILE and
 * SSL_CERT_DIR, skipping either when it is unset or empty.
 */
#include "app/curl/TrustStore.h"

#include <cstdlib>

namespace quillet {

void UseTrustStore(CURL* handle) {
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    curl_easy_setopt(handle, CURLOPT_CAINFO, file);
  }
  if (const char* folder = std::getenv("SSL_CERT_DIR"); folder != nullptr && *folder != '\0') {
    curl_easy_setopt(handle, CURLOPT_CAPATH, folder);
  }
}

}  // namespace quillet
