// libcurl, loaded at the first Sent copy rather than at every start: the
// library and its chain (the TLS, Kerberos, LDAP, SSH libraries behind it)
// are a third of what the programs would otherwise load before their first
// line, and most starts never file a copy. The calls the copy makes are
// defined here under libcurl's own names and forwarded to the library once it
// is open, so the copy's code reads as plain libcurl. They are hidden in the
// programs (this file is built with hidden visibility), so they never stand
// in for the library's own symbols.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "app/filing/SentFolderCopy.h"

namespace quillet {

namespace {

// The functions of libcurl the copy uses.
struct CurlCalls {
  CURLcode (*globalInit)(long);
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL*);
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyPerform)(CURL*);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  const char* (*easyStrerror)(CURLcode);
  void (*slistFreeAll)(curl_slist*);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
};

template <typename Function>
void Find(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
}

// Opened once per process, at the first call, and kept open: libcurl's global
// state must outlive every handle.
const CurlCalls& Curl() {
  static CurlCalls calls{};
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = ::dlopen(QUILLET_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = ::dlerror();
      failure = std::string(QUILLET_CURL_SONAME) + " cannot be loaded: " + (reason ? reason : "unknown reason");
      return;
    }
    std::string missing;
    Find(library, "curl_global_init", calls.globalInit, missing);
    Find(library, "curl_easy_init", calls.easyInit, missing);
    Find(library, "curl_easy_cleanup", calls.easyCleanup, missing);
    Find(library, "curl_easy_setopt", calls.easySetopt, missing);
    Find(library, "curl_easy_perform", calls.easyPerform, missing);
    Find(library, "curl_easy_getinfo", calls.easyGetinfo, missing);
    Find(library, "curl_easy_strerror", calls.easyStrerror, missing);
    Find(library, "curl_slist_free_all", calls.slistFreeAll, missing);
    Find(library, "curl_slist_append", calls.slistAppend, missing);
    if (!missing.empty()) failure = std::string(QUILLET_CURL_SONAME) + " lacks " + missing;
  });
  if (!failure.empty()) throw EQlSentCopyFailed("IMAP: " + failure);
  return calls;
}

}  // namespace

}  // namespace quillet

extern "C" {

CURLcode curl_global_init(long flags) { return quillet::Curl().globalInit(flags); }

CURL* curl_easy_init() { return quillet::Curl().easyInit(); }

// Only ever called on a handle made above, so the library is open.
void curl_easy_cleanup(CURL* handle) {
  if (handle != nullptr) quillet::Curl().easyCleanup(handle);
}

// The one argument after the option is of the type the option's number says.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const auto& curl = quillet::Curl();
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = curl.easySetopt(handle, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = curl.easySetopt(handle, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using AnyFunction = void (*)();
    result = curl.easySetopt(handle, option, va_arg(arguments, AnyFunction));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = curl.easySetopt(handle, option, va_arg(arguments, curl_off_t));
  } else {
    result = curl.easySetopt(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

CURLcode curl_easy_perform(CURL* handle) { return quillet::Curl().easyPerform(handle); }

// Every kind of information is given back through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const auto& curl = quillet::Curl();
  va_list arguments;
  va_start(arguments, info);
  const CURLcode result = curl.easyGetinfo(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}

const char* curl_easy_strerror(CURLcode code) { return quillet::Curl().easyStrerror(code); }

void curl_slist_free_all(curl_slist* list) {
  if (list != nullptr) quillet::Curl().slistFreeAll(list);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return quillet::Curl().slistAppend(list, text);
}

}  // extern "C"
