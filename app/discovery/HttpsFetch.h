#pragma once
// One HTTPS GET for discovery: the server's certificate and name checked,
// no redirect followed (the caller decides about each), the body capped,
// within a time limit and ended at once by a cancel. The only place
// discovery uses libcurl.

#include <cstdint>
#include <string>

#include "app/discovery/DiscoveryCancel.h"
#include "platform/TextUtils.h"

namespace quillet {

struct HttpsReply {
  bool answered = false;  // false: error says why
  long status = 0;
  std::string location;  // the redirect's target, absolute
  std::string body;
  std::string error;
};

struct HttpsRoute {
  // curl's connect-to entries "HOST:PORT:CONNECT-HOST:CONNECT-PORT": the
  // name still goes out in SNI and is checked against the certificate.
  StringList connectTo;
};

// The text percent-encoded for a URL's query.
std::string QueryEscaped(const std::string& text);

HttpsReply FetchHttps(const std::string& url, const HttpsRoute& route, int32_t limitMs,
                      DiscoveryCancel& cancel);

}  // namespace quillet
