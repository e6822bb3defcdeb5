#!/bin/sh
# The cost of presenting one frame: the program reports its presents (count, mean and longest
# time inside the host's present) at exit, here while a list of 40 folders is scrolled by the
# arrow keys.
#   bench/present.sh [BUILD] [KEYS]
set -eu
BUILD=${1:-build}
KEYS=${2:-200}
. "$(dirname "$0")/host_common.sh"
fresh_world
mkdir -p "$WORLD/run/storage/Music"
for index in $(seq 40); do mkdir "$WORLD/run/storage/Music/Folder $index"; done
log="$WORLD/run/log"
RAVU_TRACE_PRESENT=1 "$PROGRAM" --storage "$WORLD/run/storage" 2>"$log" &
pid=$!
window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^Ravu$' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no window" >&2; exit 1; }
# The centre button of the 480 x 640 window (display point 120, 205): Browse, then Music.
xdotool mousemove --window "$window" 241 411 click 1; sleep 0.8
xdotool mousemove --window "$window" 241 411 click 1; sleep 0.8
xdotool key --window "$window" --repeat "$KEYS" --delay 25 Down
sleep 1
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
kill -TERM "$pid"; wait "$pid" || true
echo "window $geometry: $(grep '^presents:' "$log")"
