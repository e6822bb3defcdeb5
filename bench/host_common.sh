# Shared by the host benchmarks: a private Xvfb display and a private world for each start.
# Sourced; needs BUILD (default build) and sets DISPLAY.
BUILD=${BUILD:-build}
PROGRAM=${PROGRAM:-$BUILD/ravu}
[ -x "$PROGRAM" ] || { echo "no $PROGRAM: build it first" >&2; exit 1; }
WORLD=$(mktemp -d /tmp/ravu-bench-XXXXXX)
DISPLAY_NUMBER=${DISPLAY_NUMBER:-91}
Xvfb ":$DISPLAY_NUMBER" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=":$DISPLAY_NUMBER"
trap 'kill $XVFB_PID 2>/dev/null; rm -rf "$WORLD"' EXIT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A fresh settings folder, runtime folder and storage for one start.
fresh_world() {
    rm -rf "$WORLD/run"
    mkdir -p "$WORLD/run/config" "$WORLD/run/storage"
    mkdir -m 700 "$WORLD/run/runtime"
    export XDG_CONFIG_HOME="$WORLD/run/config" XDG_RUNTIME_DIR="$WORLD/run/runtime" HOME="$WORLD/run"
    export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
}
