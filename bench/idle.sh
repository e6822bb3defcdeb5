#!/bin/sh
# CPU and wake-ups of the idle program (main menu shown, nothing playing) under Xvfb, per
# thread, over a window of SECONDS.
#   bench/idle.sh [BUILD] [SECONDS]
set -eu
BUILD=${1:-build}
SECONDS_IDLE=${2:-30}
. "$(dirname "$0")/host_common.sh"
fresh_world
"$PROGRAM" --storage "$WORLD/run/storage" 2>/dev/null &
pid=$!
sleep 3  # start-up and the first frames
sample_threads "$pid" >"$WORLD/before"
sleep "$SECONDS_IDLE"
sample_threads "$pid" >"$WORLD/after"
kill -TERM "$pid"; wait "$pid" || true
report_threads "$WORLD/before" "$WORLD/after" "$SECONDS_IDLE" idle
