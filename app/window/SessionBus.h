#pragma once
// Whether the desktop has a session bus the window may use, and the guard that
// keeps the bus library from starting one of its own when it has none.

#include <QByteArray>

namespace quillet {

// True when DBUS_SESSION_BUS_ADDRESS names a bus or $XDG_RUNTIME_DIR/bus is a
// socket: the places the bus library looks before it starts a bus itself.
bool SessionBusKnown();

// Without a known session bus, the bus library would start one through the X
// display ("autolaunch": a dbus-launch and a bus daemon that outlive the
// window, the window waiting for them at start). Qt's accessibility bridge
// asks for the session bus once, when it is made, and keeps what it got; so
// made while this guard stands, with the bus address pointing nowhere, it
// gets no bus and starts none. The guard is for the window's first moments
// only: Release() (or the end of the guard) puts the environment back, so the
// keyring's decisions and the programs the window starts see it as it was.
class TNoBusAutolaunch {
 public:
  TNoBusAutolaunch();
  ~TNoBusAutolaunch();
  TNoBusAutolaunch(const TNoBusAutolaunch&) = delete;
  TNoBusAutolaunch& operator=(const TNoBusAutolaunch&) = delete;

  // Makes the accessibility bridge and Qt's session-bus connection now (a
  // QGuiApplication must exist) and puts the environment back.
  void Settle();

 private:
  void Release();

  bool active_ = false;
  bool hadAddress_ = false;
  QByteArray address_;
};

}  // namespace quillet
