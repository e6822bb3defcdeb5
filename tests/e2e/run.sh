#!/bin/sh
# Runs the end-to-end scenarios under a private Xvfb display: tests/e2e/run.sh [BUILD] [scenario...]
# RAVU_E2E_SERVER_NUM: the display number to look for a free one from (xvfb-run's 99), so
# that two runs started at once don't both take the same.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
exec xvfb-run -a -n "${RAVU_E2E_SERVER_NUM:-99}" -s "-screen 0 1024x768x24" python3 "$here/scenarios.py" "$build" "$@"
