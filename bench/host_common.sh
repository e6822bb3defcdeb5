# Shared by the host benchmarks: a private Xvfb display and a private world for each start.
# Sourced; needs BUILD (default build) and sets DISPLAY.
BUILD=${BUILD:-build}
PROGRAM=${PROGRAM:-$BUILD/ravu}
[ -x "$PROGRAM" ] || { echo "no $PROGRAM: build it first" >&2; exit 1; }
WORLD=$(mktemp -d /tmp/ravu-bench-XXXXXX)
# Xvfb picks a free display and writes its number to the fifo.
mkfifo "$WORLD/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORLD/display" >/dev/null 2>&1 &
XVFB_PID=$!
trap 'kill $XVFB_PID 2>/dev/null; rm -rf "$WORLD"' EXIT
read -r DISPLAY_NUMBER <"$WORLD/display"
export DISPLAY=":$DISPLAY_NUMBER"

# A fresh settings folder, runtime folder and storage for one start.
fresh_world() {
    rm -rf "$WORLD/run"
    mkdir -p "$WORLD/run/config" "$WORLD/run/storage"
    mkdir -m 700 "$WORLD/run/runtime"
    export XDG_CONFIG_HOME="$WORLD/run/config" XDG_RUNTIME_DIR="$WORLD/run/runtime" HOME="$WORLD/run"
    export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
}

# Per-thread CPU ticks and context switches of process $1: "tid name utime stime switches".
sample_threads() {
    for task in /proc/"$1"/task/*; do
        name=$(cat "$task/comm")
        set -- $(sed 's/^.*) //' "$task/stat")
        switches=$(awk '/ctxt_switches/ { sum += $2 } END { print sum }' "$task/status")
        echo "$(basename "$task") $name ${12} ${13} $switches"
    done
}

# Prints what the process used between two samples over SECONDS, thread by thread and in all,
# the summary line labelled with LABEL: report_threads BEFORE AFTER SECONDS LABEL
report_threads() {
    join "$1" "$2" | awk -v seconds="$3" -v ticks="$(getconf CLK_TCK)" -v label="$4" '
        { cpu = ($7 + $8 - $3 - $4) / ticks; wakes = $9 - $5
          printf "  thread %-16s cpu %6.3f%%  wakes %7.1f/s\n", $2, 100 * cpu / seconds, wakes / seconds
          total_cpu += cpu; total_wakes += wakes }
        END { printf "%s over %d s: cpu %.3f%% of one core, %.1f wakes/s in all threads\n",
              label, seconds, 100 * total_cpu / seconds, total_wakes / seconds }'
}
