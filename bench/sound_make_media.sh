#!/bin/sh
# Makes the sound benchmarks' media into BUILD/bench-media (kept when present): a 5-minute
# and a 60-minute 128 kbps stereo MP3 of a chord over pink noise, and the 5 minutes as FLAC,
# Ogg Vorbis (quality 4), Opus (128 kbps), AAC in MP4 (128 kbps) and Apple Lossless, the same
# bytes every time.
set -eu
build=${1:-build}
out="$build/bench-media"
mkdir -p "$out"
make_track() {  # make_track NAME SECONDS
    [ -e "$out/$1" ] && return 0
    sox -D -R -n -r 44100 -c 2 -b 16 -t wav - synth "$2" pinknoise sine 220 sine 330 sine 440 \
        remix 1,3 2,4 vol 0.3 2>/dev/null |
        lame --quiet --noreplaygain -b 128 --cbr - "$out/.$1.part"
    mv -f "$out/.$1.part" "$out/$1"
}
make_kind() {  # make_kind NAME ENCODER-COMMAND (reading $wav, writing $part)
    [ -e "$out/$1" ] && return 0
    wav="$out/.five_minutes.wav"
    part="$out/.$1.part"
    sox -D -R -n -r 44100 -c 2 -b 16 "$wav" synth 300 pinknoise sine 220 sine 330 sine 440 \
        remix 1,3 2,4 vol 0.3 2>/dev/null
    eval "$2"
    rm -f "$wav"
    mv -f "$part" "$out/$1"
}
make_track five_minutes.mp3 300
make_track sixty_minutes.mp3 3600
make_kind five_minutes.flac 'flac -s -f -o "$part" "$wav"'
make_kind five_minutes.ogg 'oggenc -Q -q 4 -s 1 -o "$part" "$wav"'
make_kind five_minutes.opus 'opusenc --quiet --serial 1 --bitrate 128 "$wav" "$part"'
make_kind five_minutes.m4a 'ffmpeg -nostdin -v error -y -i "$wav" -c:a aac -b:a 128k -f mp4 "$part"'
make_kind five_minutes_alac.m4a 'ffmpeg -nostdin -v error -y -i "$wav" -c:a alac -f mp4 "$part"'

echo "$out"
