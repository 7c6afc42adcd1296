#!/usr/bin/env bash
# Runs COMMAND on a private X screen of its own (Xvfb, 1366x768, on the first free display)
# with a window manager (openbox), for tests that must see what a person sees: windows
# stacked and placed by a real X server, pointer moves and clicks that X delivers to the
# window under the pointer, pixels read back from the screen. DISPLAY and QT_QPA_PLATFORM=xcb
# are exported to COMMAND; the screen ends with COMMAND, whose exit code is this script's.
# Fails when the screen or the window manager cannot be started.
#
#   tests/kit/x11-screen.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null \
    || { echo "x11-screen: $tool is needed (scripts/install-deps.sh)" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/orvalis-x11-XXXXXX")
xvfb=
wm=
cleanup() {
  if [ -n "$wm" ]; then
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# The server picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -nolisten unix-abstract 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
[ -s "$dir/display" ] || { echo "x11-screen: Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"

# The window manager runs its start-up command once it manages the screen.
HOME="$dir" XDG_CONFIG_HOME="$dir/config" openbox --startup "touch $dir/wm-ready" >"$dir/wm.log" 2>&1 &
wm=$!
for _ in $(seq 1 100); do
  [ -e "$dir/wm-ready" ] && break
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.1
done
[ -e "$dir/wm-ready" ] || { echo "x11-screen: openbox did not start:" >&2; cat "$dir/wm.log" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb
set +e
"$@"
rc=$?
set -e
exit "$rc"
