#!/usr/bin/env bash
# Usage: check_linkage.sh <libZebNetwork.so> <libZebWhiteBoard.so>
# Fails when either library links Qt Gui or Qt Widgets, when one of them links the other, or
# when the whiteboard library links more of Qt than Core. Looks at every library loaded with
# them (ldd), not just the direct ones.
set -u
[ $# -eq 2 ] || { echo "usage: $0 <libZebNetwork.so> <libZebWhiteBoard.so>"; exit 2; }
network=$1
whiteboard=$2
status=0

deps_of() {
  local lib=$1 deps
  [ -f "$lib" ] || { echo "FAIL: $lib does not exist" >&2; return 1; }
  deps=$(ldd "$lib") || { echo "FAIL: ldd failed on $lib" >&2; return 1; }
  # Every library of ours uses Qt Core: without it the listing is not what it seems.
  grep -q 'libQt6Core\.so' <<<"$deps" || { echo "FAIL: ldd shows no Qt Core for $lib:" >&2; echo "$deps" >&2; return 1; }
  echo "$deps"
}

refuse() { # <library> <its dependencies> <pattern> <what>
  if grep -qE "$3" <<<"$2"; then
    echo "FAIL: $(basename "$1") links $4:"; grep -E "$3" <<<"$2"; status=1
  fi
}

network_deps=$(deps_of "$network") || exit 1
whiteboard_deps=$(deps_of "$whiteboard") || exit 1

refuse "$network" "$network_deps" 'libQt6(Gui|Widgets)\.so' "Qt Gui or Widgets"
refuse "$whiteboard" "$whiteboard_deps" 'libQt6(Gui|Widgets)\.so' "Qt Gui or Widgets"
refuse "$network" "$network_deps" 'libZebWhiteBoard\.so' "the whiteboard library"
refuse "$whiteboard" "$whiteboard_deps" 'libZebNetwork\.so' "the service connection library"
refuse "$whiteboard" "$whiteboard_deps" 'libQt6(Network|WebSockets|DBus)\.so' "more of Qt than Core"

[ $status -eq 0 ] && echo "OK: neither library links the other or a GUI library"
exit $status
