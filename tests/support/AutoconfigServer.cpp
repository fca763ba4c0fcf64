/*
 * Runs the autoconfig HTTPS test server as a python3 child that serves files from root_, using the
 * example-domain certificate from the shared test certificates, and stops it in the destructor.
 * Serve and Redirect write files under root_, and Requests reads the request log the server keeps
 * there.
 */
#include "support/AutoconfigServer.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestCertificates.h"

namespace quillet::testing {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);

}  // namespace

AutoconfigServer::AutoconfigServer() {
  const CertificateFiles certificate = SharedTestCertificates().ExampleDomain();
  const StartedServer started = StartPortServer(
      {"/usr/bin/python3", std::string(QUILLET_SOURCE_DIR) + "/tests/support/autoconfig_server.py",
       "--root", root_.Path(), "--cert", certificate.certificate, "--key", certificate.key},
      "the autoconfig server", kStartLimit);
  pid_ = started.pid;
  port_ = started.port;
}

AutoconfigServer::~AutoconfigServer() {
  if (pid_ > 0) StopChild(pid_);
}

// path must begin with '/'. It is appended to the root to make the parent folders, and substr(1)
// turns it into a relative name for Write: "/mail/config-v1.1.xml" creates root/mail and writes
// mail/config-v1.1.xml.
void AutoconfigServer::Serve(const std::string& path, const std::string& content) const {
  const std::filesystem::path file = root_.Path() + path;
  std::filesystem::create_directories(file.parent_path());
  root_.Write(path.substr(1), content);
}

void AutoconfigServer::Redirect(const std::string& path, const std::string& location) const {
  Serve(path + ".redirect", location);
}

std::string AutoconfigServer::Requests() const { return root_.Read("requests.log"); }

}  // namespace quillet::testing
