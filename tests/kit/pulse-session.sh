#!/usr/bin/env bash
# Runs COMMAND with a private PulseAudio server of its own: no system daemon, its own runtime
# folder and home, a null sink, and a 440 Hz sine as the default microphone. The server is
# reached through PULSE_SERVER (exported to COMMAND) and ends with COMMAND; its exit code is
# COMMAND's. Fails when the server cannot be started.
#
# The microphone behaves like a sound card's: the tone is made in real time by the ffmpeg
# program and enters the server through a pipe source, so a client gets the small periods it
# asks for. The pipe is read all the time (a loopback into the null sink records it), as a
# sound card captures whether anyone listens: a pipe source reads only while someone records,
# and the tone program, paced by its clock, would make up for every pause at once, handing
# the next client seconds of sound in a burst. The server's own sine source, which renders two
# seconds at a time whatever a client asks, is there too (orvalis_sine_blocks), for tests of a
# source that hands over sound in blocks.
#
#   tests/kit/pulse-session.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }
command -v pulseaudio >/dev/null && command -v pactl >/dev/null && command -v ffmpeg >/dev/null \
  || { echo "pulse-session: pulseaudio, pactl and ffmpeg are needed (scripts/install-deps.sh)" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/orvalis-pulse-XXXXXX")
mkdir -m 700 "$dir/run" "$dir/home"
pulse=
tone=
cleanup() {
  # The tone may be blocked writing to a pipe nobody reads: only SIGKILL ends it for sure.
  if [ -n "$tone" ]; then
    kill -KILL "$tone" 2>/dev/null || true
    wait "$tone" 2>/dev/null || true
  fi
  if [ -n "$pulse" ]; then
    kill "$pulse" 2>/dev/null || true
    wait "$pulse" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# Anonymous access on a socket only this user can reach: no cookie is needed or written.
HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
    -L "module-native-protocol-unix socket=$dir/run/native auth-anonymous=1" \
    -L "module-null-sink sink_name=orvalis_null" \
    -L "module-pipe-source source_name=orvalis_sine file=$dir/run/microphone format=float32le rate=48000 channels=2" \
    -L "module-sine-source source_name=orvalis_sine_blocks frequency=440" \
    -L "module-loopback source=orvalis_sine sink=orvalis_null source_dont_move=1 sink_dont_move=1" \
    2>"$dir/pulse.log" &
pulse=$!

export PULSE_SERVER="unix:$dir/run/native"
up=0
for _ in $(seq 1 100); do
  if pactl info >/dev/null 2>&1; then up=1; break; fi
  kill -0 "$pulse" 2>/dev/null || break
  sleep 0.1
done
if [ "$up" = 1 ] && [ -p "$dir/run/microphone" ]; then
  ffmpeg -nostdin -v error -re -f lavfi -i "sine=frequency=440:sample_rate=48000" -ac 2 -f f32le -y "$dir/run/microphone" \
    2>"$dir/tone.log" &
  tone=$!
fi
if [ "$up" != 1 ] || [ -z "$tone" ] || ! pactl set-default-source orvalis_sine || ! pactl set-default-sink orvalis_null; then
  echo "pulse-session: the private PulseAudio server did not start:" >&2
  tail -20 "$dir/pulse.log" >&2 || true
  exit 1
fi

set +e
"$@"
rc=$?
set -e
exit "$rc"
