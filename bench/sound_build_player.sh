#!/bin/sh
# Builds bench/sound_play.cpp on the SDL host from the libraries of a build folder (default
# build): the small program that only plays, for the disk-driver check and the benchmarks, and
# bench/sound_resample.cpp, the library's resampler as a filter.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build}
ninja -C "$build" player_ravu platform_sdl >/dev/null
g++ -std=c++20 -O2 -g -Wall -Wextra -fno-exceptions -DRAVU_VARIANT_TIKO=0 -I"$source_dir" \
    "$source_dir/bench/sound_play.cpp" -o "$build/sound_play" \
    "$build/libplayer_ravu.a" "$build/libplatform_sdl.a" \
    $(pkg-config --libs sdl2 libmpg123 soxr flac vorbisfile opusfile freetype2 fontconfig sqlite3 libsystemd) -pthread
g++ -std=c++20 -O2 -g -Wall -Wextra -fno-exceptions -I"$source_dir" "$source_dir/bench/sound_resample.cpp" \
    -o "$build/sound_resample" "$build/libplatform_sdl.a" \
    $(pkg-config --libs sdl2 libmpg123 soxr flac vorbisfile opusfile freetype2 fontconfig sqlite3 libsystemd) -pthread
echo "$build/sound_play"
