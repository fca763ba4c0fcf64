/*
 * Builds the TLS test files with the openssl command: two self-signed authorities, then four
 * server certificates. Each server certificate comes from a fresh key and signing request, signed
 * by its authority with an extension file that gives its names. Every file lives in folder_ under
 * the entry's name with a .key, .pem, .csr or .ext suffix. An authority must therefore be made
 * before any server it signs. SharedTestCertificates builds one set per program on first use, and
 * ScopedEnvironment sets an environment variable for a scope.
 */
#include "support/TestCertificates.h"

#include <cstdlib>
#include <stdexcept>

#include "support/ChildProcess.h"

namespace quillet::testing {

namespace {

const char* const kOpenssl = "/usr/bin/openssl";

// Any exit code other than zero throws, naming the subcommand (the first argument) and quoting
// what the command wrote to its error output.
void RunOpenssl(const std::vector<std::string>& arguments) {
  const ChildResult result = RunChild(kOpenssl, arguments, {}, "", std::chrono::seconds(30));
  if (result.exitCode != 0) {
    throw std::runtime_error("openssl " + arguments.front() + " failed: " + result.err);
  }
}

// Small, quick keys: the tests are about the checks, not the key strength.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                          "-nodes"};

}  // namespace

// The authorities come first because MakeServer reads each authority's .pem and .key files.
TestCertificates::TestCertificates() {
  MakeAuthority("authority", "Quillet Test Authority");
  MakeAuthority("stranger-authority", "Stranger Authority");
  MakeServer("localhost", "authority", "DNS:localhost,IP:127.0.0.1");
  MakeServer("other", "authority", "DNS:mail.example.test");
  MakeServer("example", "authority", "DNS:example.test,DNS:*.example.test");
  // Carries the same names as localhost and differs only in its signer, so a test can isolate the
  // trust check.
  MakeServer("stranger", "stranger-authority", "DNS:localhost,IP:127.0.0.1");
}

// req -x509 makes the key and a self-signed certificate in one run, marked as a certificate
// authority that may sign, valid for two days.
void TestCertificates::MakeAuthority(const std::string& name, const std::string& commonName) const {
  std::vector<std::string> arguments = {"req", "-x509"};
  arguments.insert(arguments.end(), kNewKey.begin(), kNewKey.end());
  arguments.insert(arguments.end(),
                   {"-keyout", folder_.File(name + ".key"), "-out", folder_.File(name + ".pem"),
                    "-days", "2", "-subj", "/CN=" + commonName, "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"});
  RunOpenssl(arguments);
}

// Three steps: a key and a signing request, an extension file, and a certificate signed with the
// authority's key. -CAcreateserial makes the authority's serial file when it is not there yet.
void TestCertificates::MakeServer(const std::string& name, const std::string& authority,
                                  const std::string& subjectAltName) const {
  std::vector<std::string> request = {"req", "-new"};
  request.insert(request.end(), kNewKey.begin(), kNewKey.end());
  request.insert(request.end(), {"-keyout", folder_.File(name + ".key"), "-out",
                                 folder_.File(name + ".csr"), "-subj", "/CN=" + name});
  RunOpenssl(request);
  // The extension file marks the certificate as a non-authority server certificate and carries the
  // subject names passed in.
  folder_.Write(name + ".ext", "basicConstraints=CA:FALSE\n"
                               "extendedKeyUsage=serverAuth\n"
                               "subjectAltName=" + subjectAltName + "\n");
  RunOpenssl({"x509", "-req", "-in", folder_.File(name + ".csr"), "-CA",
              folder_.File(authority + ".pem"), "-CAkey", folder_.File(authority + ".key"),
              "-CAcreateserial", "-days", "2", "-extfile", folder_.File(name + ".ext"), "-out",
              folder_.File(name + ".pem")});
}

// A function-local static is built once, even with several threads. If the constructor throws, the
// next call tries again.
const TestCertificates& SharedTestCertificates() {
  static const TestCertificates certificates;
  return certificates;
}

// Records whether the variable existed and its old value before overwriting it.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  ::setenv(name_.c_str(), value.c_str(), 1);
}

// Puts back the old value, or removes the variable when it did not exist before.
ScopedEnvironment::~ScopedEnvironment() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace quillet::testing
