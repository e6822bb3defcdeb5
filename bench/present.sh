#!/bin/sh
# The cost of presenting one frame: the program reports its presents (count, mean and longest
# time inside the host's present) at exit, here while the list is scrolled by the arrow keys.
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
xdotool key --window "$window" space; sleep 0.5   # Browse
xdotool key --window "$window" space; sleep 0.5   # Music: 40 folders
for _ in $(seq "$KEYS"); do xdotool key --window "$window" Down; done
sleep 1
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
kill -TERM "$pid"; wait "$pid" || true
echo "window $geometry: $(grep '^presents:' "$log")"
