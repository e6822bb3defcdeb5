#!/bin/sh
# What the real program costs while it plays, under a private Xvfb display:
#   bench/player_bench.sh [BUILD_DIR] [SECONDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1024x768x24" python3 "$here/player_bench.py" "$@"
