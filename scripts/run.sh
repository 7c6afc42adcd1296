#!/usr/bin/env bash
# Builds Orvalis and starts it against the local stand-in service with demo data, and a local
# RTMP server (nginx with its RTMP module, as the tests use) that records every live the
# demo course publishes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
BUILD_DIR="$BUILD_DIR" ./scripts/build.sh

PORT=${ORVALIS_FAKE_PORT:-18765}
FILES_PORT=${ORVALIS_FAKE_FILES_PORT:-$((PORT + 1))}
STORAGE_PORT=${ORVALIS_FAKE_STORAGE_PORT:-$((PORT + 2))}
RTMP_PORT=${ORVALIS_RTMP_PORT:-19350}
RTMP_HTTP_PORT=${ORVALIS_RTMP_HTTP_PORT:-19351}
RTMP_DIR=$(mktemp -d "${TMPDIR:-/tmp}/orvalis-rtmp-XXXXXX")
RECORD_DIR=${ORVALIS_RECORD_DIR:-$PWD/$BUILD_DIR/recordings}
mkdir -p "$RECORD_DIR" "$RTMP_DIR/logs" "$RTMP_DIR/tmp"
RECORD_DIR=$(cd "$RECORD_DIR" && pwd)

PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$RTMP_DIR"
}
trap cleanup EXIT

# Every publish is recorded to a file of its own (name-<time>.flv), so the part before a
# pause is kept when the live resumes. The stand-in service hears of each publisher starting
# and ending, and tells the course's room.
MODULE=/usr/lib/nginx/modules/ngx_rtmp_module.so
cat > "$RTMP_DIR/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $RTMP_DIR/logs/nginx.pid;
error_log $RTMP_DIR/logs/error.log info;
load_module $MODULE;
events { worker_connections 128; }
rtmp {
  server {
    listen 127.0.0.1:$RTMP_PORT;
    chunk_size 4096;
    application live {
      live on;
      record all;
      record_path $RECORD_DIR;
      record_unique on;
      on_publish http://127.0.0.1:$FILES_PORT/rtmp/notify;
      on_publish_done http://127.0.0.1:$FILES_PORT/rtmp/notify;
    }
  }
}
http {
  access_log off;
  client_body_temp_path $RTMP_DIR/tmp/body;
  proxy_temp_path $RTMP_DIR/tmp/proxy;
  fastcgi_temp_path $RTMP_DIR/tmp/fastcgi;
  uwsgi_temp_path $RTMP_DIR/tmp/uwsgi;
  scgi_temp_path $RTMP_DIR/tmp/scgi;
  server {
    listen 127.0.0.1:$RTMP_HTTP_PORT;
    location /control { rtmp_control all; }
  }
}
CONF
/usr/sbin/nginx -p "$RTMP_DIR" -e "$RTMP_DIR/logs/error.log" -c "$RTMP_DIR/nginx.conf" &
PIDS+=($!)
echo "RTMP server on rtmp://127.0.0.1:$RTMP_PORT/live, recording into $RECORD_DIR"
echo "  play a recording with: ffplay $RECORD_DIR/<file>.flv"

"$BUILD_DIR/bin/orvalis-fake-service" --port "$PORT" --files-port "$FILES_PORT" --storage-port "$STORAGE_PORT" \
    --rtmp "rtmp://127.0.0.1:$RTMP_PORT" &
PIDS+=($!)
# It answers from the moment it listens.
for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
    sleep 0.1
done

export ORVALIS_SERVICE_URL="ws://127.0.0.1:$PORT/"
export ORVALIS_OBJECT_STORAGE_DOMAIN=":$STORAGE_PORT"
export QT_MEDIA_BACKEND=ffmpeg
"$BUILD_DIR/bin/Orvalis" "$@"
