#!/bin/sh
# Builds the small player that only plays (bench/sound_play.cpp, for the disk-driver check and
# the benchmarks) and the library's resampler as a filter (bench/sound_resample.cpp) in a build
# folder (default build), as the build's targets sound_play and sound_resample; prints the
# player's path.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build}
cmake --build "$build" --target sound_play sound_resample >/dev/null
echo "$build/sound_play"
