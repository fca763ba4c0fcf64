#pragma once
// A small HTTP/1.1 client for tests, on loopback only: one request per
// connection, the whole answer read within a time limit. Enough to play the
// browser of a sign-in and to steer the test authorization server.

#include <chrono>
#include <string>

namespace quillet::testing {

struct HttpAnswer {
  int status = 0;        // 0 when no answer came
  std::string location;  // the Location header, if any
  std::string body;
};

// url is "http://127.0.0.1:<port><target>"; a body makes the request a form POST.
HttpAnswer LoopbackHttp(const std::string& url, const std::string& formBody = {},
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace quillet::testing
