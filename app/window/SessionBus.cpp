/*
 * Decides whether a session bus is reachable, and when none is, the guard points the bus address
 * at a transport the bus library rejects. Settle makes the accessibility bridge and the session
 * connection under that address, and Release then puts the variable back as it was.
 */
#include "app/window/SessionBus.h"

#include <QAccessible>
#include <QDBusConnection>
#include <sys/stat.h>

namespace quillet {

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
// A transport the bus library does not know: connecting fails at once, and
// nothing is started.
constexpr const char* kNoBus = "disabled:";

}  // namespace

bool SessionBusKnown() {
  if (!qEnvironmentVariableIsEmpty(kAddressVariable)) return true;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  struct stat info {};
  return !runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &info) == 0 &&
         S_ISSOCK(info.st_mode);
}

TNoBusAutolaunch::TNoBusAutolaunch() {
  if (SessionBusKnown()) return;
  active_ = true;
  // Set-but-empty is told apart from unset, so that Release restores exactly one of the two.
  hadAddress_ = qEnvironmentVariableIsSet(kAddressVariable);
  address_ = qgetenv(kAddressVariable);
  qputenv(kAddressVariable, kNoBus);
}

TNoBusAutolaunch::~TNoBusAutolaunch() { Release(); }

void TNoBusAutolaunch::Settle() {
  if (active_) {
    QAccessible::isActive();
    QDBusConnection::sessionBus();
  }
  Release();
}

void TNoBusAutolaunch::Release() {
  if (!active_) return;
  active_ = false;
  if (hadAddress_) {
    qputenv(kAddressVariable, address_);
  } else {
    qunsetenv(kAddressVariable);
  }
}

}  // namespace quillet
