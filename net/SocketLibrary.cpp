/*
 * Loads the socket library with dlopen and binds each of its calls by name the first time that
 * call is used. StartSocketLibrary loads the file under loadGuard, finds its start-up export and
 * only then publishes the module in libraryModule. Every winsock wrapper goes through Call, Bound
 * and BindEntryPoint, which read libraryModule and cache the resolved address in entryPointTable.
 * UnloadSocketLibrary clears the module and every cached address before dlclose, so later calls
 * raise until the library is started again. Load failures and missing exports raise
 * EQlWS2StubError carrying the system's trimmed message text.
 */
#include "net/SocketLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/Errors.h"

namespace quillet {
namespace {

// One library call: its Winsock name and, once bound, its address in the
// loaded library (null while unbound).
struct EntryPoint {
  const char* name;
  // Atomic so wrappers on several threads can read and bind it without a lock; a second thread
  // binding the same entry simply stores the address again.
  std::atomic<void*> address{nullptr};
};

// Each enumerator indexes the row of the same name in entryPointTable, so both lists must keep the
// same order; eEntryCount sizes the table. WSAStartup has no row because StartSocketLibrary looks
// it up directly.
enum EntryIndex {
  eWSACleanup, eWSAGetLastError, eWSASetLastError, eSocket, eBind, eConnect, eGetSockName,
  eGetPeerName, eSend, eRecv, eSelect, eShutdown, eCloseSocket, eSetSockOpt, eGetSockOpt,
  eIoctlSocket, eHtons, eNtohs, eGetHostByName, eGetHostName, eSetHostResolver, eGetAddrInfo, eFreeAddrInfo,
  eSetAddressResolver, eEntryCount
};

EntryPoint entryPointTable[eEntryCount] = {
    {"WSACleanup"}, {"WSAGetLastError"}, {"WSASetLastError"}, {"socket"}, {"bind"},
    {"connect"}, {"getsockname"}, {"getpeername"}, {"send"}, {"recv"}, {"select"},
    {"shutdown"}, {"closesocket"}, {"setsockopt"}, {"getsockopt"}, {"ioctlsocket"},
    {"htons"}, {"ntohs"}, {"gethostbyname"}, {"gethostname"}, {"SetHostResolver"},
    {"getaddrinfo"}, {"freeaddrinfo"}, {"SetAddressResolver"}};

// Stays null until the start-up export has been found, so no wrapper can bind against a library
// whose start-up is missing.
std::atomic<void*> libraryModule{nullptr};
std::mutex loadGuard;  // one load at a time; also guards libraryFile
// Empty means search; otherwise CandidateFiles offers only this file. It is read while
// StartSocketLibrary holds loadGuard.
std::string libraryFile;

// Drops trailing bytes that are blanks or control characters, periods or DEL; bytes of 128 and
// above stop the trim. For example, "No such file or directory.\n" becomes "No such file or
// directory".
std::string TrimSystemText(std::string text) {
  while (!text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last > ' ' && last != '.' && last != 127) break;
    text.pop_back();
  }
  return text;
}

// Empty when /proc/self/exe cannot be read, in which case CandidateFiles skips the copy beside the
// program.
std::string ProgramFolder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.parent_path().string();
}

// The files to try, in order.
std::vector<std::string> CandidateFiles() {
  if (!libraryFile.empty()) return {libraryFile};
  std::vector<std::string> files;
  const std::string folder = ProgramFolder();
  if (!folder.empty()) {
    const std::string beside = folder + "/" + kSocketLibraryName;
    // A copy is offered only if it exists, so a missing one neither stops the search nor becomes
    // the file named in the failure.
    if (std::filesystem::exists(beside)) files.push_back(beside);
  }
  // A bare name leaves the search to dlopen's default library path.
  files.push_back(kSocketLibraryName);
  return files;
}

// The error code is the saved errno, or ELIBACC when dlopen left errno at 0; the detail is
// dlerror's text, falling back to strerror.
[[noreturn]] void RaiseLoadFailure(const std::string& file, int savedErrno, const char* detail) {
  throw EQlWS2StubError("Error on loading Winsock2 library (" + file + ")",
                        static_cast<uint32_t>(savedErrno != 0 ? savedErrno : ELIBACC),
                        TrimSystemText(detail != nullptr ? detail : std::strerror(savedErrno)));
}

void* LoadLibraryFile() {
  std::string tried;
  int savedErrno = 0;
  std::string detail;
  for (const std::string& file : CandidateFiles()) {
    // Cleared so that an errno left over from earlier calls is not reported as this load's cause.
    errno = 0;
    if (void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    // Captured before dlerror can change errno.
    savedErrno = errno;
    const char* text = dlerror();
    detail = text != nullptr ? text : "";
    tried = file;
    // A library that exists but does not load is reported as it is, not hidden
    // behind a search for another copy.
    if (file.find('/') != std::string::npos) break;
  }
  // CandidateFiles returns at least one file, so tried always names the last file attempted. For
  // example, a failing copy beside the program is reported by its path and the bare name is never
  // tried.
  RaiseLoadFailure(tried, savedErrno, detail.empty() ? nullptr : detail.c_str());
}

void* BindEntryPoint(EntryPoint& entry) {
  void* module = libraryModule.load();
  const std::string title = std::string("Error on call Winsock2 library function ") + entry.name;
  if (module == nullptr) {
    // Reached for any call made before StartSocketLibrary or after UnloadSocketLibrary.
    throw EQlWS2StubError(title, QLWSANOTINITIALISED, SystemErrorMessage(QLWSANOTINITIALISED));
  }
  // Clears any pending dlerror text so that the text read after a failed lookup belongs to this
  // lookup.
  dlerror();
  // The export's name is QLWS_EXPORT_PREFIX followed by the Winsock name held in the table.
  void* address = dlsym(module, (std::string(QLWS_EXPORT_PREFIX) + entry.name).c_str());
  if (address == nullptr) {
    const char* text = dlerror();
    throw EQlWS2StubError(title, ENOSYS, TrimSystemText(text != nullptr ? text : "symbol not found"));
  }
  entry.address.store(address);
  return address;
}

template <typename Function>
Function Bound(EntryIndex index) {
  EntryPoint& entry = entryPointTable[index];
  void* address = entry.address.load();
  // Only an unbound entry pays for dlsym; later calls use the cached address.
  if (address == nullptr) address = BindEntryPoint(entry);
  return reinterpret_cast<Function>(address);
}

// Calls the entry's library function; Signature names the export's type only,
// the program never links the export itself.
template <typename Signature, typename... Args>
auto Call(EntryIndex index, Args... args) {
  return Bound<Signature>(index)(args...);
}

}  // namespace

int32_t StartSocketLibrary(uint16_t version, qlws_wsadata* data) {
  std::lock_guard lock(loadGuard);
  // A second start returns 0 and does not call the library's start-up again.
  if (libraryModule.load() != nullptr) return 0;
  void* module = LoadLibraryFile();
  dlerror();
  auto startup = reinterpret_cast<decltype(&qlws_WSAStartup)>(
      dlsym(module, QLWS_EXPORT_PREFIX "WSAStartup"));
  if (startup == nullptr) {
    const char* text = dlerror();
    const std::string detail = text != nullptr ? text : "no WSAStartup";
    // Closed before raising, so a failed start leaves nothing loaded and libraryModule stays null.
    dlclose(module);
    RaiseLoadFailure(libraryFile.empty() ? kSocketLibraryName : libraryFile, ENOSYS, detail.c_str());
  }
  // Published before start-up runs; the start-up's return value is passed back unchanged, and the
  // module stays loaded whatever that value is.
  libraryModule.store(module);
  return startup(version, data);
}

void UnloadSocketLibrary() {
  // exchange hands the module to one caller only, so dlclose runs at most once even when several
  // threads unload at the same time.
  void* module = libraryModule.exchange(nullptr);
  if (module == nullptr) return;
  // Cached addresses are cleared before the library is closed, so later calls rebind against the
  // next loaded module instead of jumping into freed code.
  for (EntryPoint& entry : entryPointTable) entry.address.store(nullptr);
  dlclose(module);
}

bool SocketLibraryLoaded() { return libraryModule.load() != nullptr; }

void SetSocketLibraryFile(std::string path) {
  std::lock_guard lock(loadGuard);
  libraryFile = std::move(path);
}

std::string SystemErrorMessage(uint32_t code) {
  switch (code) {
    // These three library codes get fixed texts; any other code goes to strerror_r.
    case QLWSANOTINITIALISED: return "Successful WSAStartup not yet performed";
    case QLWSASYSNOTREADY: return "Network subsystem is unavailable";
    case QLWSAVERNOTSUPPORTED: return "Winsock.dll version out of range";
    default: break;
  }
  char buffer[256] = {};
  // Uses the GNU form of strerror_r, which returns a pointer to either buffer or a static string,
  // and its result is passed straight on.
  return TrimSystemText(strerror_r(static_cast<int>(code), buffer, sizeof(buffer)));
}

namespace winsock {
// Each wrapper forwards its arguments and result unchanged; the first call of each one binds its
// entry point or raises.
int32_t WSACleanup() { return Call<decltype(&qlws_WSACleanup)>(eWSACleanup); }
int32_t WSAGetLastError() { return Call<decltype(&qlws_WSAGetLastError)>(eWSAGetLastError); }
void WSASetLastError(int32_t error) { Call<decltype(&qlws_WSASetLastError)>(eWSASetLastError, error); }
qlws_socket_t socket(int32_t family, int32_t type, int32_t protocol) {
  return Call<decltype(&qlws_socket)>(eSocket, family, type, protocol);
}
int32_t bind(qlws_socket_t s, const qlws_sockaddr* name, int32_t length) {
  return Call<decltype(&qlws_bind)>(eBind, s, name, length);
}
int32_t connect(qlws_socket_t s, const qlws_sockaddr* name, int32_t length) {
  return Call<decltype(&qlws_connect)>(eConnect, s, name, length);
}
int32_t getsockname(qlws_socket_t s, qlws_sockaddr* name, int32_t* length) {
  return Call<decltype(&qlws_getsockname)>(eGetSockName, s, name, length);
}
int32_t getpeername(qlws_socket_t s, qlws_sockaddr* name, int32_t* length) {
  return Call<decltype(&qlws_getpeername)>(eGetPeerName, s, name, length);
}
int32_t send(qlws_socket_t s, const void* buffer, int32_t length, int32_t flags) {
  return Call<decltype(&qlws_send)>(eSend, s, buffer, length, flags);
}
int32_t recv(qlws_socket_t s, void* buffer, int32_t length, int32_t flags) {
  return Call<decltype(&qlws_recv)>(eRecv, s, buffer, length, flags);
}
int32_t select(int32_t ignored, qlws_fd_set* readable, qlws_fd_set* writable, qlws_fd_set* failed,
               const qlws_timeval* limit) {
  return Call<decltype(&qlws_select)>(eSelect, ignored, readable, writable, failed, limit);
}
int32_t shutdown(qlws_socket_t s, int32_t how) { return Call<decltype(&qlws_shutdown)>(eShutdown, s, how); }
int32_t closesocket(qlws_socket_t s) { return Call<decltype(&qlws_closesocket)>(eCloseSocket, s); }
int32_t setsockopt(qlws_socket_t s, int32_t level, int32_t option, const void* value,
                   int32_t length) {
  return Call<decltype(&qlws_setsockopt)>(eSetSockOpt, s, level, option, value, length);
}
int32_t getsockopt(qlws_socket_t s, int32_t level, int32_t option, void* value, int32_t* length) {
  return Call<decltype(&qlws_getsockopt)>(eGetSockOpt, s, level, option, value, length);
}
int32_t ioctlsocket(qlws_socket_t s, int32_t command, uint32_t* argument) {
  return Call<decltype(&qlws_ioctlsocket)>(eIoctlSocket, s, command, argument);
}
uint16_t htons(uint16_t value) { return Call<decltype(&qlws_htons)>(eHtons, value); }
uint16_t ntohs(uint16_t value) { return Call<decltype(&qlws_ntohs)>(eNtohs, value); }
qlws_hostent* gethostbyname(const char* name) {
  return Call<decltype(&qlws_gethostbyname)>(eGetHostByName, name);
}
int32_t gethostname(char* name, int32_t length) {
  return Call<decltype(&qlws_gethostname)>(eGetHostName, name, length);
}
qlws_host_resolver SetHostResolver(qlws_host_resolver resolver) {
  return Call<decltype(&qlws_SetHostResolver)>(eSetHostResolver, resolver);
}
int32_t getaddrinfo(const char* node, const char* service, const qlws_addrinfo* hints,
                    qlws_addrinfo** result) {
  return Call<decltype(&qlws_getaddrinfo)>(eGetAddrInfo, node, service, hints, result);
}
void freeaddrinfo(qlws_addrinfo* info) { Call<decltype(&qlws_freeaddrinfo)>(eFreeAddrInfo, info); }
qlws_address_resolver SetAddressResolver(qlws_address_resolver resolver) {
  return Call<decltype(&qlws_SetAddressResolver)>(eSetAddressResolver, resolver);
}
}  // namespace winsock

}  // namespace quillet
