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
ticks=$(getconf CLK_TCK)

# name utime stime switches, one line per thread
sample() {
    for task in /proc/"$pid"/task/*; do
        name=$(cat "$task/comm")
        set -- $(sed 's/^.*) //' "$task/stat")
        switches=$(awk '/ctxt_switches/ { sum += $2 } END { print sum }' "$task/status")
        echo "$(basename "$task") $name ${12} ${13} $switches"
    done
}
sample >"$WORLD/before"
sleep "$SECONDS_IDLE"
sample >"$WORLD/after"
kill -TERM "$pid"; wait "$pid" || true
join "$WORLD/before" "$WORLD/after" | awk -v seconds="$SECONDS_IDLE" -v ticks="$ticks" '
    { cpu = ($7 + $8 - $3 - $4) / ticks; wakes = $9 - $5
      printf "  thread %-16s cpu %6.3f%%  wakes %7.1f/s\n", $2, 100 * cpu / seconds, wakes / seconds
      total_cpu += cpu; total_wakes += wakes }
    END { printf "idle over %d s: cpu %.3f%% of one core, %.1f wakes/s in all threads\n",
          seconds, 100 * total_cpu / seconds, total_wakes / seconds }'
