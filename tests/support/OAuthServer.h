#pragma once
// The test authorization server (oauth_server.py beside this file): Python's
// standard library on 127.0.0.1 at a port the system picks. It signs users in
// with PKCE, issues and refreshes tokens, answers introspection (RFC 7662) at
// /introspect, and can be told to deny sign-ins, expire every access token or
// revoke every refresh token. The destructor stops it; every wait is bounded.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace quillet::testing {

class OAuthServer {
 public:
  static constexpr const char* kClientId = "quillet-tests";

  // With a certificate and its key (PEM files) the server speaks HTTPS, and
  // Control and Count are not available.
  OAuthServer(const std::string& certificateFile = {}, const std::string& keyFile = {});
  ~OAuthServer();
  OAuthServer(const OAuthServer&) = delete;
  OAuthServer& operator=(const OAuthServer&) = delete;

  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by the path.
  std::string Url(const std::string& path) const;
  // "deny", "allow", "expire" or "revoke"; true when the server took it.
  bool Control(const std::string& action) const;
  // How often the server did the named thing: "authorize", "code",
  // "refresh", "refused_refresh", "introspect", "inactive"; -1 when unknown.
  int Count(const std::string& what) const;

 private:
  std::string scheme_ = "http";
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace quillet::testing
