#!/bin/sh
# Runs the end-to-end scenarios under a private Xvfb display: tools/e2e/run.sh [BUILD] [scenario...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
exec xvfb-run -a -s "-screen 0 1024x768x24" python3 "$here/e2e.py" "$build" "$@"
