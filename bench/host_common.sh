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
