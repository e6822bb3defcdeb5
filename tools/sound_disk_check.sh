#!/bin/sh
# Plays fixtures through SDL's disk audio driver with the small player and checks what was
# written: the 1 kHz tone for one second at the decoder's level; albums of two gapless halves
# (MP3, Apple Lossless, AAC), one opened in answer to the other's end, as exactly the samples
# that the reference decoder makes of the two back to back. Then checks that a machine without an audio device gets the sound
# system's error and the player goes on to quit by itself.
#   tools/sound_disk_check.sh [BUILD]
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build}
cmake --build "$build" --target sound_play fixtures >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/out.raw" SDL_VIDEODRIVER=dummy \
    "$build/sound_play" "$build/fixtures/tone_1s.mp3" >/dev/null 2>&1
# The disk driver has no rate of its own: the host opens it at 48 kHz.
sox -t raw -r 48000 -e signed -b 16 -c 2 "$work/out.raw" -n stat 2>&1 | grep -E 'Length|RMS +amp'
python3 - "$work/out.raw" <<'PY'
import math, struct, sys
data = open(sys.argv[1], 'rb').read()
left = struct.unpack('<%dh' % (len(data) // 2), data)[0::2]
loud = [i for i, v in enumerate(left) if abs(v) > 64]
first, last = loud[0], loud[-1]
tone = left[first:last + 1]
steady = tone[2400:-2400]
rms = math.sqrt(sum(v * v for v in steady) / len(steady)) / 32768
crossings = sum(1 for a, b in zip(steady, steady[1:]) if a < 0 <= b)
frequency = crossings * 48000 / len(steady)
print('tone from frame %d, %.4f s long, RMS %.4f, %.1f Hz' % (first, len(tone) / 48000, rms, frequency))
ok = abs(len(tone) / 48000 - 1.0) < 0.002 and abs(rms - 0.3358) < 0.007 and abs(frequency - 1000) < 2
sys.exit(0 if ok else 1)
PY

# gapless_check NAME FIRST SECOND REFERENCE...: the two played one after the other are the
# references back to back, sample for sample, then silence.
gapless_check() {
    name=$1 first=$2 second=$3
    shift 3
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/gapless.raw" SDL_VIDEODRIVER=dummy \
        "$build/sound_play" "$build/fixtures/$first" "$build/fixtures/$second" >/dev/null 2>&1
    python3 - "$name" "$work/gapless.raw" "$@" <<'PY'
import sys
name = sys.argv[1]
heard = open(sys.argv[2], 'rb').read()
reference = b''
for path in sys.argv[3:]:
    wav = open(path, 'rb').read()
    reference += wav[wav.index(b'data') + 8:]
at = heard.find(reference[:4000])
if at < 0 or at % 4:
    sys.exit(name + ': the start of the reference is not in the output')
same = heard[at:at + len(reference)] == reference
rest = heard[at + len(reference):]
print('%s: reference found at frame %d, %s, %s after it' %
      (name, at // 4, 'every sample the same' if same else 'SAMPLES DIFFER',
       'silence' if rest.count(0) == len(rest) else 'SOUND'))
sys.exit(0 if same and rest.count(0) == len(rest) else 1)
PY
}
gapless_check "gapless MP3" gapless_a.mp3 gapless_b.mp3 "$build/fixtures/gapless_whole.wav"
# Apple Lossless and AAC in MP4: FFmpeg's decode of each, cut at the length its container records.
gapless_check "gapless ALAC" gapless_alac_a.m4a gapless_alac_b.m4a \
    "$build/fixtures/gapless_alac_a.wav" "$build/fixtures/gapless_alac_b.wav"
gapless_check "gapless AAC" gapless_a.m4a gapless_b.m4a \
    "$build/fixtures/gapless_aac_a.wav" "$build/fixtures/gapless_aac_b.wav"
status=0
SDL_AUDIODRIVER=no-such-driver SDL_VIDEODRIVER=dummy "$build/sound_play" "$build/fixtures/tone_1s.mp3" \
    >/dev/null 2>"$work/error.txt" || status=$?
grep -q 'Sound System Error: Error initializing output device.' "$work/error.txt"
[ "$status" -eq 2 ]
echo "no audio device: the sound system error is shown and the player goes on"
echo "sound disk check passed"
