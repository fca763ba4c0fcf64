#pragma once
// The certificates a libcurl transfer trusts: the same store as the SMTP
// connection, which OpenSSL finds (SSL_CERT_FILE and SSL_CERT_DIR when set,
// else the system's), where libcurl would take only its own compiled-in one.

#include <curl/curl.h>

namespace quillet {

void UseTrustStore(CURL* handle);

}  // namespace quillet
