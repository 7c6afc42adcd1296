#!/usr/bin/env bash
# Everything on a fresh Debian 12 machine: installs what is missing, builds and runs every test,
# then builds and tests the two libraries on their own (-DORVALIS_BUILD_APP=OFF), since they must
# stand alone. That second configuration builds only the libraries, the test kit, the
# libraries' tests and their benchmarks.
# Fails when the private D-Bus session, the secret store or the private sound server cannot be
# started.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
LIBS_BUILD_DIR=${LIBS_BUILD_DIR:-$BUILD_DIR-libs}
# Line tables only as debug information: a backtrace still names file and line, and the builds
# take much less time than with full debug information. Q_ASSERT checks stay in the optimised
# build, so that a broken guard fails the test that reaches it.
CI_CMAKE_ARGS="-DORVALIS_WERROR=ON -DORVALIS_DEBUG_INFO=-g1 -DORVALIS_FORCE_ASSERTS=ON"
CMAKE_ARGS="$CI_CMAKE_ARGS ${CMAKE_ARGS:-}" BUILD_DIR="$BUILD_DIR" ./scripts/build.sh
# The libraries alone, with every other option at its default (their two small benchmarks
# included), as someone who wants only the libraries configures them.
CMAKE_ARGS="$CI_CMAKE_ARGS -DORVALIS_BUILD_APP=OFF ${CMAKE_ARGS:-}" BUILD_DIR="$LIBS_BUILD_DIR" ./scripts/build.sh

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
export QTWEBENGINE_DISABLE_SANDBOX=1
# Every capability a test may skip without is provided here, so a missing one fails instead.
export ORVALIS_TEST_REQUIRE_ALL=1
jobs=${TEST_JOBS:-$(nproc)}

# The tests run inside a private D-Bus session with an unlocked secret store of their own (its
# keyring lives in a temporary folder), so that the credential store is exercised for real
# without touching the user's own keyring, and with a private PulseAudio server whose default
# microphone is a 440 Hz sine, so that sound is captured through a real sound server.
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
tests/kit/pulse-session.sh dbus-run-session -- bash -c '
  set -euo pipefail
  jobs=$1; keyring_home=$2; shift 2
  echo -n "orvalis-test" | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The store must answer before any test runs: a value stored is read back.
  probe="probe-$$"
  echo -n "$probe" | timeout 30 secret-tool store --label="Orvalis test probe" orvalis-test-probe "$probe" \
    || { echo "test.sh: the secret store cannot be written" >&2; exit 1; }
  [ "$(timeout 30 secret-tool lookup orvalis-test-probe "$probe")" = "$probe" ] \
    || { echo "test.sh: the secret store does not answer" >&2; exit 1; }
  timeout 30 secret-tool clear orvalis-test-probe "$probe" || true

  # Every test runs once. Only the test programs labelled "realtime" (their tests publish or
  # record through the real encoder, microphone and RTMP server and check that nothing is lost,
  # which holds only while they get their share of the machine; the label sits on a program,
  # so tests that publish nothing live in programs of their own) run after the others, one at
  # a time, and a failed one runs again, up to three runs in all; every repeat is listed at the
  # end. Any other failure, or a realtime program that fails three times, fails the run.
  failed=0
  repeats=()
  for dir in "$@"; do
    echo "test.sh: tests of $dir"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" -LE realtime || failed=1
    if ctest --test-dir "$dir" -N -L realtime | grep -q "^Total Tests: [1-9]"; then
      echo "test.sh: realtime tests of $dir"
      if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L realtime; then
        for name in $(cut -d: -f2 "$dir/Testing/Temporary/LastTestsFailed.log"); do
          passed=0
          for run in 2 3; do
            echo "test.sh: $name failed; run $run of 3"
            if ctest --test-dir "$dir" --output-on-failure -R "^${name}\$"; then
              repeats+=("$name: failed, passed on run $run of 3"); passed=1; break
            fi
          done
          if [ "$passed" = 0 ]; then
            repeats+=("$name: failed all 3 runs"); failed=1
          fi
        done
      fi
    fi
  done
  echo "test.sh: repeats of realtime tests: ${#repeats[@]}"
  for line in "${repeats[@]}"; do echo "  $line"; done
  exit "$failed"
' test-session "$jobs" "$keyring_home" "$BUILD_DIR" "$LIBS_BUILD_DIR"
