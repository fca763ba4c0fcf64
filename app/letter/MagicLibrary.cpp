// libmagic (and the compression libraries behind it), loaded when the first
// attached file is typed rather than at every start: most letters carry no
// file. The calls the typing makes are defined here under libmagic's own
// names and forwarded to the library once it is open; they are hidden in the
// programs (this file is built with hidden visibility). Without the library
// no cookie is had, and types come from the file names alone.

#include <dlfcn.h>
#include <magic.h>

#include <mutex>

namespace quillet {

namespace {

// The functions of libmagic the typing uses.
struct MagicCalls {
  magic_t (*open)(int);
  void (*close)(magic_t);
  int (*load)(magic_t, const char*);
  const char* (*buffer)(magic_t, const void*, size_t);
  int (*setflags)(magic_t, int);
};

// Opened once per process and kept open; null when it cannot be had whole.
const MagicCalls* Magic() {
  static MagicCalls calls{};
  static bool found = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = ::dlopen(QUILLET_MAGIC_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    calls.open = reinterpret_cast<decltype(calls.open)>(::dlsym(library, "magic_open"));
    calls.close = reinterpret_cast<decltype(calls.close)>(::dlsym(library, "magic_close"));
    calls.load = reinterpret_cast<decltype(calls.load)>(::dlsym(library, "magic_load"));
    calls.buffer = reinterpret_cast<decltype(calls.buffer)>(::dlsym(library, "magic_buffer"));
    calls.setflags = reinterpret_cast<decltype(calls.setflags)>(::dlsym(library, "magic_setflags"));
    found = calls.open && calls.close && calls.load && calls.buffer && calls.setflags;
  });
  return found ? &calls : nullptr;
}

}  // namespace

}  // namespace quillet

extern "C" {

magic_t magic_open(int flags) {
  const auto* magic = quillet::Magic();
  return magic != nullptr ? magic->open(flags) : nullptr;
}

// Only ever called with a cookie made above, so the library is open.
void magic_close(magic_t cookie) {
  if (cookie != nullptr) quillet::Magic()->close(cookie);
}

int magic_load(magic_t cookie, const char* database) { return quillet::Magic()->load(cookie, database); }

const char* magic_buffer(magic_t cookie, const void* bytes, size_t length) {
  return quillet::Magic()->buffer(cookie, bytes, length);
}

int magic_setflags(magic_t cookie, int flags) { return quillet::Magic()->setflags(cookie, flags); }

}  // extern "C"
