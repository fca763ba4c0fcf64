#pragma once
// The test HTTPS server of autoconfig documents (autoconfig_server.py beside
// this file) on 127.0.0.1 at a port the system picks, with the test
// authority's certificate for example.test and its subdomains. Put files
// under Root() by their URL path; "NAME.redirect" holding a URL makes NAME a
// redirect. The destructor stops it; every wait is bounded.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/TempFolder.h"

namespace quillet::testing {

class AutoconfigServer {
 public:
  AutoconfigServer();
  ~AutoconfigServer();
  AutoconfigServer(const AutoconfigServer&) = delete;
  AutoconfigServer& operator=(const AutoconfigServer&) = delete;

  uint16_t Port() const { return port_; }
  // Writes a file served at the URL path ("/mail/config-v1.1.xml").
  void Serve(const std::string& path, const std::string& content) const;
  void Redirect(const std::string& path, const std::string& location) const;
  // "Host path" of every request so far, one a line.
  std::string Requests() const;

 private:
  TempFolder root_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace quillet::testing
