// libcurl, loaded at its first use rather than at every start: the library
// and its chain (the TLS, Kerberos, LDAP, SSH libraries behind it) are a
// third of what the programs would otherwise load before their first line,
// and most starts neither file a copy, nor look for a server, nor refresh a
// sign-in. The calls the programs make are defined here under libcurl's own
// names and forwarded to the library once it is open, so the code that uses
// it reads as plain libcurl. They are hidden in the programs (this file is
// built with hidden visibility), so they never stand in for the library's
// own symbols.

#define CURL_DISABLE_TYPECHECK
#include "app/curl/CurlLibrary.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace quillet {

namespace {

// The functions of libcurl the programs use.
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
  CURLM* (*multiInit)();
  CURLMcode (*multiCleanup)(CURLM*);
  CURLMcode (*multiAddHandle)(CURLM*, CURL*);
  CURLMcode (*multiRemoveHandle)(CURLM*, CURL*);
  CURLMcode (*multiPerform)(CURLM*, int*);
  CURLMsg* (*multiInfoRead)(CURLM*, int*);
  CURLMcode (*multiPoll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMcode (*multiWakeup)(CURLM*);
};

template <typename Function>
void Find(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
}

void FindAll(void* library, CurlCalls& calls, std::string& missing) {
  Find(library, "curl_global_init", calls.globalInit, missing);
  Find(library, "curl_easy_init", calls.easyInit, missing);
  Find(library, "curl_easy_cleanup", calls.easyCleanup, missing);
  Find(library, "curl_easy_setopt", calls.easySetopt, missing);
  Find(library, "curl_easy_perform", calls.easyPerform, missing);
  Find(library, "curl_easy_getinfo", calls.easyGetinfo, missing);
  Find(library, "curl_easy_strerror", calls.easyStrerror, missing);
  Find(library, "curl_slist_free_all", calls.slistFreeAll, missing);
  Find(library, "curl_slist_append", calls.slistAppend, missing);
  Find(library, "curl_multi_init", calls.multiInit, missing);
  Find(library, "curl_multi_cleanup", calls.multiCleanup, missing);
  Find(library, "curl_multi_add_handle", calls.multiAddHandle, missing);
  Find(library, "curl_multi_remove_handle", calls.multiRemoveHandle, missing);
  Find(library, "curl_multi_perform", calls.multiPerform, missing);
  Find(library, "curl_multi_info_read", calls.multiInfoRead, missing);
  Find(library, "curl_multi_poll", calls.multiPoll, missing);
  Find(library, "curl_multi_wakeup", calls.multiWakeup, missing);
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
    FindAll(library, calls, missing);
    if (!missing.empty()) failure = std::string(QUILLET_CURL_SONAME) + " lacks " + missing;
  });
  if (!failure.empty()) throw EQlCurlUnavailable(failure);
  return calls;
}

}  // namespace

void LoadCurl() {
  const CurlCalls& curl = Curl();
  static std::once_flag once;
  std::call_once(once, [&curl] { curl.globalInit(CURL_GLOBAL_DEFAULT); });
}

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

CURLM* curl_multi_init() { return quillet::Curl().multiInit(); }

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return multi != nullptr ? quillet::Curl().multiCleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  return quillet::Curl().multiAddHandle(multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return quillet::Curl().multiRemoveHandle(multi, handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) { return quillet::Curl().multiPerform(multi, running); }

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) { return quillet::Curl().multiInfoRead(multi, queued); }

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int extraCount, int timeoutMs, int* ready) {
  return quillet::Curl().multiPoll(multi, extra, extraCount, timeoutMs, ready);
}

CURLMcode curl_multi_wakeup(CURLM* multi) { return quillet::Curl().multiWakeup(multi); }

}  // extern "C"
