#!/usr/bin/env bash
# Builds Orvalis and starts it against the local stand-in service with demo data.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
BUILD_DIR="$BUILD_DIR" ./scripts/build.sh

PORT=${ORVALIS_FAKE_PORT:-18765}
"$BUILD_DIR/bin/orvalis-fake-service" --port "$PORT" &
SERVICE_PID=$!
trap 'kill $SERVICE_PID 2>/dev/null || true' EXIT
sleep 0.5

export ORVALIS_SERVICE_URL="ws://127.0.0.1:$PORT/"
export QT_MEDIA_BACKEND=ffmpeg
"$BUILD_DIR/bin/Orvalis" "$@"
