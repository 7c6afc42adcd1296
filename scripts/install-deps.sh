#!/usr/bin/env bash
# Installs everything the build, the tests and the local run need, from Debian 12's packages.
# Idempotent: packages already present are skipped. This is the only place packages are named.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git lld
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-websockets-dev qt6-multimedia-dev
  qt6-pdf-dev qt6-webengine-dev qt6-svg-dev qt6-image-formats-plugins
  # Qt's own texts in Chinese (standard dialogs and buttons)
  qt6-translations-l10n
  libqt6opengl6-dev libgl-dev libxkbcommon-dev
  # libraries
  libplist-dev libplist++-dev qtkeychain-qt6-dev libssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # tests and tools they drive
  libgtest-dev libgmock-dev googletest
  ffmpeg nginx-light libnginx-mod-rtmp
  zip unzip tar openssl qpdf
  dbus dbus-x11 gnome-keyring libsecret-tools xvfb xauth
  # a window manager and X pointer input for the tests on a real X11 screen
  openbox xdotool
  pulseaudio pulseaudio-utils libpulse-dev
  fonts-wqy-zenhei
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

# As root nothing is needed; otherwise sudo, when it is there.
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo; missing: ${missing[*]}" >&2; exit 1; }
  SUDO=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive

# The tests start nginx themselves on a free loopback port; the package must not start (or
# enable) a system-wide server on port 80. A policy-rc.d that refuses service starts holds
# while the packages are installed, unless the machine already has one of its own.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${SUDO[@]}" tee "$policy" >/dev/null
  "${SUDO[@]}" chmod 755 "$policy"
  own_policy=1
fi
remove_policy() { if [ "$own_policy" -eq 1 ]; then "${SUDO[@]}" rm -f "$policy"; fi; }
trap remove_policy EXIT

"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

for p in "${missing[@]}"; do
  case "$p" in
    nginx*)
      if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
        "${SUDO[@]}" systemctl disable --now nginx.service >/dev/null 2>&1 || true
      fi ;;
  esac
done
