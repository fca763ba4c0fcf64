#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# asking apt only when one of them is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config ccache
  libgtest-dev libbenchmark-dev
  qt6-base-dev
  python3 python3-aiosmtpd
  libssl-dev openssl ca-certificates
  libidn2-dev
  libmagic-dev shared-mime-info
  xdg-utils
  iproute2
  clang libclang-rt-14-dev
  desktop-file-utils appstream dpkg-dev
  qt6-translations-l10n
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon
  libcurl4-openssl-dev
  dovecot-imapd
  libc-ares-dev libexpat1-dev dnsmasq-base
  xvfb dbus-x11 libxcb1-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  # Debian starts a package's service when it is installed; the tests start
  # their own dovecot on loopback, so no system one is started (policy-rc.d,
  # exit 101: the action is forbidden), unless a policy is in place already.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
