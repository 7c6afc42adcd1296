#!/usr/bin/env bash
# Installs everything the build, the tests and the local run need, from Debian 12's packages.
# Idempotent: packages already present are skipped. This is the only place packages are named.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-websockets-dev qt6-multimedia-dev
  qt6-pdf-dev qt6-webengine-dev qt6-svg-dev qt6-image-formats-plugins
  libqt6opengl6-dev libgl-dev libxkbcommon-dev
  # libraries
  libplist-dev libplist++-dev qtkeychain-qt6-dev libssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # tests and tools they drive
  libgtest-dev libgmock-dev googletest
  ffmpeg nginx-light libnginx-mod-rtmp
  zip unzip tar openssl qpdf
  dbus dbus-x11 gnome-keyring libsecret-tools xvfb xauth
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

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
