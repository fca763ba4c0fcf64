#!/bin/sh
# Runs a test program in a private D-Bus session with a fresh gnome-keyring,
# unlocked, in a throw-away home folder, so the desktop's own keyring is never
# touched. Where the tools are missing the program runs anyway and is told why
# (QUILLET_NO_KEYRING), so its keyring tests are skipped with that reason.
# Usage: keyring-session.sh TEST_PROGRAM [ARGUMENTS...]
set -eu
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    QUILLET_NO_KEYRING="$tool is not installed (scripts/deps.sh installs it)" exec "$@"
  fi
done

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" QUILLET_TEST_KEYRING_SESSION=1
unset DBUS_SESSION_BUS_ADDRESS
# The daemon reads the new login keyring's password from its input.
dbus-run-session -- sh -c '
  if ! printf "quillet-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
    export QUILLET_NO_KEYRING="gnome-keyring-daemon did not start"
  fi
  exec "$@"' keyring-session "$@"
