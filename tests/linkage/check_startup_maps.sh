#!/usr/bin/env bash
# Usage: check_startup_maps.sh <Orvalis program>
# Starts the program offscreen, signed out, with a fresh data folder, waits until its login
# window has been painted, and fails when its memory maps then hold a library the login window
# does not use: the web engine (and the Quick/Qml/WebChannel libraries that come with it),
# FFmpeg's libraries (loaded when media is first published, recorded or probed), Qt Multimedia
# and Qt Pdf with the sound and image libraries behind them (the media module, loaded by a live
# window, a player or a material), or an OpenGL driver.
set -u
[ $# -eq 1 ] || { echo "usage: $0 <Orvalis>"; exit 2; }
program=$1
[ -x "$program" ] || { echo "FAIL: $program is not a program"; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Nothing answers at these addresses: the program stays at its login window.
QT_QPA_PLATFORM=offscreen ORVALIS_REPORT_WINDOWS=1 ORVALIS_DATA_DIR="$work/data" \
  ORVALIS_DOWNLOAD_DIR="$work/downloads" ORVALIS_SERVICE_URL=ws://127.0.0.1:1 \
  ORVALIS_UPDATE_MANIFEST_URL=http://127.0.0.1:1/manifest.json \
  ORVALIS_STORE_LOOKUP_URL=http://127.0.0.1:1/lookup \
  "$program" >"$work/out" 2>"$work/err" &
pid=$!

for _ in $(seq 1 600); do
  grep -q 'orvalis: window shown' "$work/out" && break
  kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended before showing a window:"; cat "$work/err"; exit 1; }
  sleep 0.1
done
grep -q 'orvalis: window shown ZebLoginViewController' "$work/out" \
  || { echo "FAIL: no login window within 60 s:"; cat "$work/out" "$work/err"; exit 1; }

maps=$(cat "/proc/$pid/maps") || { echo "FAIL: cannot read the program's maps"; exit 1; }
# The program's own libraries are mapped: otherwise the maps are not what they seem.
grep -q 'libQt6Widgets\.so' <<<"$maps" || { echo "FAIL: no Qt Widgets in the maps"; exit 1; }

status=0
refuse() { # <pattern> <what>
  local found
  found=$(grep -oE "/[^ ]*($1)[^ ]*" <<<"$maps" | sort -u)
  if [ -n "$found" ]; then
    echo "FAIL: the login window maps $2:"; echo "$found"; status=1
  fi
}
refuse 'libQt6WebEngine|libQt6Quick|libQt6Qml|libQt6WebChannel' "the web engine"
refuse 'libavformat|libavcodec|libavutil|libswscale|libswresample|libx264|libx265' "FFmpeg"
refuse 'libQt6Multimedia|libQt6Pdf|orvalis-media\.so|libpulse|libsndfile|libFLAC|libopenjp2' "Qt Multimedia or Qt Pdf"
refuse 'swrast_dri|libGLX_mesa|libLLVM' "an OpenGL driver"

[ $status -eq 0 ] && echo "OK: the login window maps neither the web engine, FFmpeg, Qt Multimedia, Qt Pdf nor an OpenGL driver"
exit $status
