#!/usr/bin/env bash
# Fails when one of the given shared libraries links Qt Gui or Qt Widgets, or when
# the whiteboard library links the service connection library.
set -u
status=0
for lib in "$@"; do
  deps=$(ldd "$lib") || { echo "ldd failed on $lib"; exit 1; }
  if grep -qE 'libQt6(Gui|Widgets)\.so' <<<"$deps"; then
    echo "FAIL: $lib links Qt Gui or Widgets:"; grep -E 'libQt6(Gui|Widgets)' <<<"$deps"; status=1
  fi
  case "$(basename "$lib")" in
    libZebWhiteBoard*)
      if grep -qE 'libZebNetwork|libQt6(Network|WebSockets|DBus)' <<<"$deps"; then
        echo "FAIL: $lib links more than Qt Core and libplist:"; echo "$deps"; status=1
      fi ;;
  esac
done
[ $status -eq 0 ] && echo "OK: no GUI libraries in $*"
exit $status
