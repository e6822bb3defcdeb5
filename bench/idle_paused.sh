#!/bin/sh
# CPU and wake-ups of the player paused on its now-playing screen under Xvfb, per thread, over
# a window of SECONDS: once without a session bus and once published on a private one, so that
# what the desktop's media controls cost shows beside what the player costs without them.
#   bench/idle_paused.sh [BUILD] [SECONDS]
set -eu
BUILD=${1:-build}
SECONDS_IDLE=${2:-30}
. "$(dirname "$0")/host_common.sh"
MEDIA=$(dirname "$PROGRAM")/fixtures/long_180s.mp3
[ -f "$MEDIA" ] || { echo "no $MEDIA: build the fixtures target (cmake --build $(dirname "$PROGRAM") --target fixtures)" >&2; exit 1; }

bus_pid=""
stop_bus() { [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null; bus_pid=""; }
trap 'stop_bus; kill $XVFB_PID 2>/dev/null; rm -rf "$WORLD"' EXIT

measure() {  # measure LABEL
    fresh_world
    mkdir -p "$WORLD/run/storage/Album"
    cp "$MEDIA" "$WORLD/run/storage/Album/track.mp3"
    "$PROGRAM" --storage "$WORLD/run/storage" 2>"$WORLD/run/stderr" &
    pid=$!
    window=""
    while [ -z "$window" ]; do
        sleep 0.2
        window=$(xdotool search --onlyvisible --pid "$pid" --name '^Ravu$' 2>/dev/null | head -n 1 || true)
    done
    sleep 1
    # Return opens "Browse", the album and plays the track; Space pauses it.
    for key in Return Return Return space; do
        xdotool key --window "$window" "$key"
        sleep 0.5
    done
    sleep 2
    sample_threads "$pid" >"$WORLD/before"
    sleep "$SECONDS_IDLE"
    sample_threads "$pid" >"$WORLD/after"
    status=$(playerctl -p ravu status 2>/dev/null || echo "no player on a bus")
    kill -TERM "$pid"; wait "$pid" || true
    report_threads "$WORLD/before" "$WORLD/after" "$SECONDS_IDLE" "$1"
    echo "  playerctl -p ravu status: $status"
    sed 's/^/  stderr: /' "$WORLD/run/stderr"
}

DBUS_SESSION_BUS_ADDRESS="unix:path=$WORLD/no-bus" measure "paused, no session bus"

address_file="$WORLD/bus-address"
dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 3>"$address_file" 4>"$WORLD/bus-pid"
bus_pid=$(cat "$WORLD/bus-pid")
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address_file")
export DBUS_SESSION_BUS_ADDRESS
measure "paused, on the session bus"
stop_bus
