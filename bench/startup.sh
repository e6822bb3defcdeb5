#!/bin/sh
# Time from exec to the first presented frame of the real program under Xvfb.
#   bench/startup.sh [BUILD] [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-20}
. "$(dirname "$0")/host_common.sh"
results=""
for run in $(seq "$RUNS"); do
    fresh_world
    log="$WORLD/run/log"
    start=$(date +%s%N)
    RAVU_TRACE_FIRST_FRAME=1 "$PROGRAM" --storage "$WORLD/run/storage" 2>"$log" &
    pid=$!
    for _ in $(seq 500); do grep -q '^first frame at' "$log" 2>/dev/null && break; sleep 0.01; done
    frame=$(sed -n 's/^first frame at \([0-9]*\)\.\([0-9]*\)$/\1\2/p' "$log")
    kill -TERM "$pid"; wait "$pid" || true
    [ -n "$frame" ] || { echo "run $run: no first frame" >&2; cat "$log" >&2; exit 1; }
    results="$results $(( (frame - start) / 1000 ))"
done
echo "$results" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk '
    { value[NR] = $1; sum += $1 }
    END { printf "exec to first frame over %d runs: min %.1f ms, median %.1f ms, mean %.1f ms, max %.1f ms\n",
          NR, value[1] / 1000, value[int((NR + 1) / 2)] / 1000, sum / NR / 1000, value[NR] / 1000 }'
