#!/bin/sh
# Makes the MP3 fixtures of the tests into the folder given (default build/fixtures).
# Idempotent: a file that exists is kept. Each file is made in a private scratch folder and
# moved into place whole, so tests running this at the same time never see half a file.
# Everything is synthesised (sox) and encoded (lame) the same way every time.
set -eu
out=${1:-build/fixtures}
mkdir -p "$out"
scratch=$(mktemp -d "$out/.making.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

lame_quiet() { lame --quiet --noreplaygain "$@"; }

# make NAME COMMAND...: runs COMMAND with $target set to a scratch path, then moves it in.
make() {
    name=$1
    shift
    [ -e "$out/$name" ] && return 0
    target="$scratch/$name"
    "$@"
    mv -f "$target" "$out/$name"
}

tone() {  # tone SECONDS RATE CHANNELS WAV
    sox -D -R -n -r "$2" -c "$3" -b 16 "$4" synth "$1" sine 1000 vol 0.5
}

cbr_3s() {
    tone 3 44100 2 "$scratch/tone3.wav"
    lame_quiet -b 128 --cbr --id3v2-only --tt Tone --ta "Ravu Tests" --tl Fixtures \
        "$scratch/tone3.wav" "$target"
}
tone_1s() {
    tone 1 44100 2 "$scratch/tone1.wav"
    lame_quiet -b 128 --cbr "$scratch/tone1.wav" "$target"
}
# A sweep with a changing level makes the encoder vary its frame sizes.
vbr_source() {
    [ -e "$scratch/sweep.wav" ] ||
        sox -D -R -n -r 44100 -c 2 -b 16 "$scratch/sweep.wav" synth 4 sine 100-8000 vol 0.4 \
            tremolo 1 80
}
vbr_xing() { vbr_source; lame_quiet -V 2 "$scratch/sweep.wav" "$target"; }
vbr_noxing() { vbr_source; lame_quiet -V 2 -t "$scratch/sweep.wav" "$target"; }
mono_22k() {
    tone 2 22050 1 "$scratch/mono.wav"
    lame_quiet -m m -b 64 "$scratch/mono.wav" "$target"
}
empty() { : >"$target"; }
truncated() {
    size=$(wc -c <"$out/cbr_3s.mp3")
    head -c $((size / 2)) "$out/cbr_3s.mp3" >"$target"
}
text() { printf 'This is a text file, not an MP3.\nIt only has the name of one.\n' >"$target"; }
# 64 kbps is the least at 22.05 kHz whose frames have room for the LAME tag (exact length).
long_180s() {
    sox -D -R -n -r 22050 -c 1 -b 16 "$scratch/long.wav" synth 180 sine 440 vol 0.5
    lame_quiet -m m -b 64 "$scratch/long.wav" "$target"
}

# Lengths without a LAME tag, counted from the frame headers: a 32 kbps MPEG-2 file (its
# frames have no room for the tag, and a padding byte in about every second one), MPEG 2.5,
# layer II of MPEG-1 and MPEG-2, and layer I made by hand (silent frames, every second one
# padded by a slot of 4 bytes).
lsf_32k() {
    sox -D -R -n -r 22050 -c 1 -b 16 "$scratch/lsf.wav" synth 20 sine 440 vol 0.5
    lame_quiet -m m -b 32 "$scratch/lsf.wav" "$target"
}
mpeg25_8k() {
    sox -D -R -n -r 8000 -c 1 -b 16 "$scratch/low.wav" synth 3 sine 440 vol 0.5
    lame_quiet -m m -b 8 "$scratch/low.wav" "$target"
}
layer2_44k() { tone 2 44100 2 "$scratch/l2a.wav"; sox -D "$scratch/l2a.wav" -t mp2 -C 128 "$target"; }
layer2_22k() { tone 2 22050 1 "$scratch/l2b.wav"; sox -D "$scratch/l2b.wav" -t mp2 -C 32 "$target"; }
layer1_44k() {
    # 32 kbit/s at 44.1 kHz: 8 slots of 4 bytes, 9 with padding; all bits zero is silence.
    { printf '\377\377\020\300'; head -c 28 /dev/zero; printf '\377\377\022\300'; head -c 32 /dev/zero; } >"$target"
    for _ in 1 2 3 4 5 6 7 8; do
        cat "$target" "$target" >"$scratch/l1" && mv "$scratch/l1" "$target"
    done
}
# Tags around the audio of files without a LAME tag: a 300 KB ID3v2 tag (a cover picture's
# worth of padding) before VBR frames, and an ID3v1 tag after CBR frames.
cover_vbr() {
    { printf 'ID3\003\000\000\000\022\050\000'; head -c 300032 /dev/zero; cat "$out/vbr_noxing.mp3"; } >"$target"
}
id3v1_end() {
    tone 1 44100 2 "$scratch/v1.wav"
    lame_quiet -t -b 128 --cbr --id3v1-only --tt Tail "$scratch/v1.wav" "$target"
}

# Gapless: one continuous 48 kHz sine cut at a sample that is no frame boundary, each half
# encoded alone (the encoder adds delay and padding to both); the reference is what the
# decoder makes of the two played one after the other.
gapless_source() {
    [ -e "$scratch/whole.wav" ] && return 0
    sox -D -R -n -r 48000 -c 2 -b 16 "$scratch/whole.wav" synth 2 sine 1000 vol 0.5
    sox -D "$scratch/whole.wav" "$scratch/a.wav" trim 0s 50000s
    sox -D "$scratch/whole.wav" "$scratch/b.wav" trim 50000s
}
gapless_a() { gapless_source; lame_quiet -b 192 --cbr "$scratch/a.wav" "$target"; }
gapless_b() { gapless_source; lame_quiet -b 192 --cbr "$scratch/b.wav" "$target"; }
gapless_whole() {
    mpg123 -q -w "$target" "$out/gapless_a.mp3" "$out/gapless_b.mp3"
}

# FLAC, Ogg Vorbis and Opus, each a tone of its own at 48 kHz with its own tags; the encoders
# are given their stream serials so that the files are the same every time.
kind_tone() {  # kind_tone FREQUENCY WAV
    sox -D -R -n -r 48000 -c 2 -b 16 "$2" synth 1.5 sine "$1" vol 0.5
}
flac_tone() {
    kind_tone 550 "$scratch/flac.wav"
    flac -s --best -T "TITLE=Lossless" -T "ARTIST=Ravu Tests" -T "ALBUM=Kinds" -T "GENRE=Test" \
        -o "$target" "$scratch/flac.wav"
}
vorbis_tone() {
    kind_tone 770 "$scratch/vorbis.wav"
    oggenc -Q -q 4 -s 1 -t "Vorbis" -a "Ravu Tests" -l "Kinds" -G "Test" -o "$target" "$scratch/vorbis.wav"
}
opus_tone() {
    kind_tone 990 "$scratch/opus.wav"
    opusenc --quiet --serial 1 --title "Opus" --artist "Ravu Tests" --album "Kinds" --genre "Test" \
        "$scratch/opus.wav" "$target"
}
# What each format's own decoder makes of its file.
flac_reference() { flac -s -d -f -o "$target" "$out/tone.flac"; }
vorbis_reference() { oggdec -Q -o "$target" "$out/tone.ogg"; }
opus_reference() { opusdec --quiet --no-dither --rate 48000 "$out/tone.opus" "$target"; }
# The gapless halves as FLAC and Opus albums, with the halves their own tools decode.
gapless_flac() { gapless_source; flac -s -o "$target" "$scratch/$1.wav"; }
gapless_opus() { gapless_source; opusenc --quiet --serial 2 "$scratch/$1.wav" "$target"; }
gapless_flac_reference() { flac -s -d -f -o "$target" "$out/gapless_$1.flac"; }
gapless_opus_reference() { opusdec --quiet --no-dither --rate 48000 "$out/gapless_$1.opus" "$target"; }
# A 16-bit file at 44.1 kHz, and what the format's own decoder makes of it.
flac_44k() { tone 1 44100 2 "$scratch/flac44.wav"; flac -s -o "$target" "$scratch/flac44.wav"; }
flac_44k_reference() { flac -s -d -f -o "$target" "$out/tone_44k.flac"; }
truncated_flac() {
    size=$(wc -c <"$out/tone.flac")
    head -c $((size / 2)) "$out/tone.flac" >"$target"
}
# Past the headers, 1 KiB of the audio overwritten with the same byte.
damaged() {
    size=$(wc -c <"$out/$1")
    head -c $((size * 3 / 5)) "$out/$1" >"$target"
    head -c 1024 /dev/zero | tr '\000' 'Z' >>"$target"
    tail -c +$((size * 3 / 5 + 1025)) "$out/$1" >>"$target"
}
junk_ogg() { printf 'OggS\000\002not a real page at all, only its magic' >"$target"; }

make cbr_3s.mp3 cbr_3s
make tone_1s.mp3 tone_1s
make vbr_xing.mp3 vbr_xing
make vbr_noxing.mp3 vbr_noxing
make mono_22k.mp3 mono_22k
make empty.mp3 empty
make truncated.mp3 truncated
make text.mp3 text
make long_180s.mp3 long_180s
make lsf_32k.mp3 lsf_32k
make mpeg25_8k.mp3 mpeg25_8k
make layer2_44k.mp3 layer2_44k
make layer2_22k.mp3 layer2_22k
make layer1_44k.mp3 layer1_44k
make cover_vbr.mp3 cover_vbr
make id3v1_end.mp3 id3v1_end
make gapless_a.mp3 gapless_a
make gapless_b.mp3 gapless_b
make gapless_whole.wav gapless_whole
make tone.flac flac_tone
make tone.ogg vorbis_tone
make tone.opus opus_tone
make tone_flac.wav flac_reference
make tone_ogg.wav vorbis_reference
make tone_opus.wav opus_reference
make gapless_a.flac gapless_flac a
make gapless_b.flac gapless_flac b
make gapless_a.opus gapless_opus a
make gapless_b.opus gapless_opus b
make gapless_flac_a.wav gapless_flac_reference a
make gapless_flac_b.wav gapless_flac_reference b
make gapless_opus_a.wav gapless_opus_reference a
make gapless_opus_b.wav gapless_opus_reference b
make truncated.flac truncated_flac
make text.flac text
make junk.ogg junk_ogg
make damaged.flac damaged tone.flac
make damaged.ogg damaged tone.ogg
make damaged.opus damaged tone.opus
make tone_44k.flac flac_44k
make tone_44k_flac.wav flac_44k_reference
