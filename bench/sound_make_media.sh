#!/bin/sh
# Makes the sound benchmarks' media into BUILD/bench-media (kept when present) with the one
# generator of the project's media, tools/make_fixtures.sh (its set "bench"); prints the folder.
#   bench/sound_make_media.sh [BUILD]
set -eu
build=${1:-build}
sh "$(dirname "$0")/../tools/make_fixtures.sh" "$build/bench-media" bench
echo "$build/bench-media"
