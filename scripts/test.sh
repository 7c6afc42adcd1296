#!/usr/bin/env bash
# Everything on a fresh Debian 12 machine: installs what is missing, builds, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
CMAKE_ARGS="-DORVALIS_WERROR=ON ${CMAKE_ARGS:-}" BUILD_DIR="$BUILD_DIR" ./scripts/build.sh

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
export QTWEBENGINE_DISABLE_SANDBOX=1
jobs=${TEST_JOBS:-$(nproc)}

# The tests run inside a private D-Bus session with an unlocked secret store, so that the
# credential store is exercised for real without touching the user's own keyring.
exec dbus-run-session -- bash -c '
  set -euo pipefail
  echo -n "orvalis-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  ctest --test-dir "$0" --output-on-failure -j "$1"
' "$BUILD_DIR" "$jobs"
