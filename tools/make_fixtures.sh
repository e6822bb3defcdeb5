#!/bin/sh
# Makes the MP3 fixtures of the tests into the folder given (default build/fixtures).
set -eu
out=${1:-build/fixtures}
mkdir -p "$out"
echo "fixtures in $out"
