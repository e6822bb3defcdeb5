#!/bin/sh
# Makes the media of the tests, the end-to-end suite and the benchmarks, the one place where
# they are made:
#     tools/make_fixtures.sh [OUT] [SET...]
# into OUT (default build/fixtures); each SET is one of
#   tests  the files of the unit and device tests, at the top of OUT;
#   e2e    the storage trees of the end-to-end scenarios, under OUT/e2e/<scenario's tree>/;
#   bench  the long recordings of the sound benchmarks, at the top of OUT.
# Without a SET: tests and e2e, as the build's fixtures target makes them into BUILD/fixtures.
# Idempotent: a file that exists is kept. Each file is made in a private scratch folder and
# moved into place whole, so tests running this at the same time never see half a file.
# Everything is synthesised (sox) and encoded (lame and each format's encoder) the same way
# every time.
set -eu
out=${1:-build/fixtures}
[ $# -gt 0 ] && shift
sets=${*:-tests e2e}
wanted() { case " $sets " in *" $1 "*) return 0 ;; esac; return 1; }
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
    mkdir -p "$(dirname "$target")" "$(dirname "$out/$name")"
    "$@"
    mv -f "$target" "$out/$name"
}

# The end-to-end scenarios' storage trees: tones a scenario tells apart by their pitch.
if wanted e2e; then
    # e2e_tone SECONDS RATE CHANNELS PITCH WAV
    e2e_tone() { sox -n -r "$2" -c "$3" "$5" synth "$1" sine "$4" gain -6; }
    # An MP3 of a 44.1 kHz stereo tone: e2e_mp3 SECONDS PITCH LAME-ARGUMENTS...
    e2e_mp3() {
        e2e_tone "$1" 44100 2 "$2" "$scratch/e2e.wav"
        shift 2
        lame --quiet -b 128 "$@" "$scratch/e2e.wav" "$target"
    }
    # Two tracks of different pitch in one album folder.
    music="e2e/music/Music/Album"
    make "$music/01 Low.mp3" e2e_mp3 8 440 --tt "01 Low" --ta E2E --tl Album
    make "$music/02 High.mp3" e2e_mp3 30 1000 --tt "02 High" --ta E2E --tl Album

    # An album with a text file and an empty file named like music between its tracks.
    broken="e2e/broken/Album"
    make "$broken/01 Low.mp3" e2e_mp3 2 440 --tt "01 Low"
    make "$broken/02 Notes.mp3" eval 'printf "Not music, only named like it.\n" >"$target"'
    make "$broken/03 High.mp3" e2e_mp3 2 1000 --tt "03 High"
    make "$broken/04 Empty.mp3" eval ': >"$target"'
    make "$broken/05 Middle.mp3" e2e_mp3 2 660 --tt "05 Middle"

    # One two-second tone in each kind of music file, each kind its own pitch.
    kind() {  # kind NAME PITCH ENCODER-COMMAND (reading $wav, writing $target)
        wav="$scratch/kind.wav"
        sox -n -r 48000 -c 2 -b 16 "$wav" synth 2 sine "$2" gain -6
        title=$1
        eval "$3"
    }
    kinds="e2e/kinds/Kinds"
    make "$kinds/01 Flac.flac" kind "01 Flac" 550 'flac -s -T "TITLE=$title" -o "$target" "$wav"'
    make "$kinds/02 Vorbis.ogg" kind "02 Vorbis" 770 'oggenc -Q -t "$title" -o "$target" "$wav"'
    make "$kinds/03 Opus.opus" kind "03 Opus" 990 'opusenc --quiet --title "$title" "$wav" "$target"'
    make "$kinds/04 Mpeg.mp3" kind "04 Mpeg" 1210 'lame --quiet -b 128 --tt "$title" "$wav" "$target"'

    # Tagged by eyeD3 (ID3v2.4, UTF-8), one title Japanese, the file names long.
    tagged() {  # tagged TITLE
        e2e_mp3 20 440
        LC_ALL=C.UTF-8 eyeD3 -Q --no-color --to-v2.4 --encoding utf8 -t "$1" -a E2E -A Tagged "$target" >/dev/null
    }
    make "e2e/tagged/Tagged/01 the first track of the album.mp3" tagged "Return"
    make "e2e/tagged/Tagged/02 the second track of the album.mp3" tagged "夜明けの歌"

    # A track of 10:20 and one of an hour and a half, small: 8 kHz mono at 8 kbit/s.
    long_track() {  # long_track SECONDS TITLE
        e2e_tone "$1" 8000 1 440 "$scratch/long.wav"
        lame --quiet -m m -b 8 --tt "$2" "$scratch/long.wav" "$target"
    }
    make "e2e/long/Long/01 Ten.mp3" long_track 620 "01 Ten"
    make "e2e/long/Long/02 Ninety.mp3" long_track 5400 "02 Ninety"
fi

# The sound benchmarks' recordings: a 5-minute and a 60-minute 128 kbps stereo MP3 of a chord
# over pink noise, and the 5 minutes as FLAC, Ogg Vorbis (quality 4), Opus (128 kbps), AAC in
# MP4 (128 kbps) and Apple Lossless.
if wanted bench; then
    chord() {  # chord SECONDS WAV
        sox -D -R -n -r 44100 -c 2 -b 16 "$2" synth "$1" pinknoise sine 220 sine 330 sine 440 \
            remix 1,3 2,4 vol 0.3 2>/dev/null
    }
    chord_mp3() {  # chord_mp3 SECONDS
        chord "$1" "$scratch/chord.wav"
        lame --quiet --noreplaygain -b 128 --cbr "$scratch/chord.wav" "$target"
    }
    five_minutes() {  # five_minutes ENCODER-COMMAND (reading $wav, writing $target)
        wav="$scratch/five_minutes.wav"
        [ -e "$wav" ] || chord 300 "$wav"
        eval "$1"
    }
    make five_minutes.mp3 chord_mp3 300
    make sixty_minutes.mp3 chord_mp3 3600
    make five_minutes.flac five_minutes 'flac -s -f -o "$target" "$wav"'
    make five_minutes.ogg five_minutes 'oggenc -Q -q 4 -s 1 -o "$target" "$wav"'
    make five_minutes.opus five_minutes 'opusenc --quiet --serial 1 --bitrate 128 "$wav" "$target"'
    make five_minutes.m4a five_minutes 'ffmpeg -nostdin -v error -y -i "$wav" -c:a aac -b:a 128k -f mp4 "$target"'
    make five_minutes_alac.m4a five_minutes 'ffmpeg -nostdin -v error -y -i "$wav" -c:a alac -f mp4 "$target"'
fi

wanted tests || exit 0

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

# Files that libmpg123 plays though their first frame is no plain audio frame: a VBRI header
# (as Fraunhofer's encoder writes) in a silent frame before the audio, and bytes of no format
# before the first frame (a broken download, a tool's leftovers).
byte() { printf "\\$(printf %03o "$1")"; }
be16() { byte $(($1 >> 8 & 255)); byte $(($1 & 255)); }
be32() { be16 $(($1 >> 16 & 65535)); be16 $(($1 & 65535)); }
plain_cbr() {
    [ -e "$scratch/plain.mp3" ] && return 0
    tone 2 44100 2 "$scratch/plain.wav"
    lame_quiet -t -b 128 --cbr "$scratch/plain.wav" "$scratch/plain.mp3"
}
vbri() {
    plain_cbr
    frames=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$scratch/plain.mp3")
    size=$(wc -c <"$scratch/plain.mp3")
    {
        # 128 kbit/s at 44.1 kHz, no padding: 417 bytes; VBRI sits 32 bytes after the header.
        printf '\377\373\220\144'
        head -c 32 /dev/zero
        printf 'VBRI'
        be16 1; be16 576; be16 75; be32 $((size + 417)); be32 $((frames + 1)); be16 0; be16 1; be16 2; be16 0
        head -c $((417 - 4 - 32 - 26)) /dev/zero
        cat "$scratch/plain.mp3"
    } >"$target"
}
leading_garbage() {
    plain_cbr
    {
        head -c 700 /dev/zero
        for _ in 1 2 3 4 5 6 7 8; do printf 'no frame here \377\340\022 nor here'; done
        cat "$scratch/plain.mp3"
    } >"$target"
}
vbri_reference() { mpg123 -q -w "$target" "$out/vbri.mp3"; }
garbage_reference() { mpg123 -q -w "$target" "$out/leading_garbage.mp3"; }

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
# Three tracks at 44.1 kHz back to back, as the reference decoder makes them.
three_tracks() {
    mpg123 -q -w "$target" "$out/cbr_3s.mp3" "$out/tone_1s.mp3" "$out/cbr_3s.mp3"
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
# The FLAC tone in Ogg, tags and all.
oggflac_tone() {
    kind_tone 550 "$scratch/oggflac.wav"
    flac -s --best --ogg --serial-number=3 -T "TITLE=Lossless" -T "ARTIST=Ravu Tests" -T "ALBUM=Kinds" \
        -T "GENRE=Test" -o "$target" "$scratch/oggflac.wav"
}
# What each format's own decoder makes of its file.
flac_reference() { flac -s -d -f -o "$target" "$out/tone.flac"; }
vorbis_reference() { oggdec -Q -o "$target" "$out/tone.ogg"; }
opus_reference() { opusdec --quiet --no-dither --rate 48000 "$out/tone.opus" "$target"; }
# The gapless halves as FLAC and Opus albums, with the halves their own tools decode.
gapless_flac() { gapless_source; flac -s -o "$target" "$scratch/$1.wav"; }
gapless_oga() { gapless_source; flac -s --ogg --serial-number=4 -o "$target" "$scratch/$1.wav"; }
gapless_opus() { gapless_source; opusenc --quiet --serial 2 "$scratch/$1.wav" "$target"; }
gapless_flac_reference() { flac -s -d -f -o "$target" "$out/gapless_$1.flac"; }
gapless_oga_reference() { flac -s -d -f -o "$target" "$out/gapless_$1.oga"; }
gapless_opus_reference() { opusdec --quiet --no-dither --rate 48000 "$out/gapless_$1.opus" "$target"; }
# A 16-bit file at 44.1 kHz, and what the format's own decoder makes of it.
flac_44k() { tone 1 44100 2 "$scratch/flac44.wav"; flac -s -o "$target" "$scratch/flac44.wav"; }
flac_44k_reference() { flac -s -d -f -o "$target" "$out/tone_44k.flac"; }
truncated_flac() {
    size=$(wc -c <"$out/tone.$1")
    head -c $((size / 2)) "$out/tone.$1" >"$target"
}
# What flac makes of the cut file when told to go on through errors: the frames that are whole.
truncated_flac_reference() { flac -s -d -F -o "$target" "$out/truncated.$1" 2>/dev/null; }
# piped_flac RATE SECONDS FILE: a 550 Hz stereo tone encoded as it streams in from a pipe, so
# that its STREAMINFO counts no samples and it has no seek table.
piped_flac() {
    sox -D -R -n -r "$1" -c 2 -b 16 -t raw - synth "$2" sine 550 vol 0.5 |
        flac -s -c --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 \
            --sample-rate="$1" - >"$3" 2>/dev/null
}
# The bytes of a FLAC file from its first frame on.
flac_frames() {
    tail -c +$(metaflac --list "$1" | awk '/^  length:/ {s += 4 + $2} END {print s + 5}') "$1"
}
# The samples of tone.flac with no count; its frames with no "fLaC" and no metadata before them.
nolength_flac() { piped_flac 48000 1.5 "$target"; }
headerless_flac() { flac_frames "$out/tone.flac" >"$target"; }
# The frames of tone.flac from its fifth on (numbered 4: its first sample is 16384), as a stream
# joined in the middle is; and what flac decodes of it.
headerless_cut_flac() {
    at=$(flac -s -a -c "$out/tone.flac" 2>/dev/null | awk '$1 == "frame=4" {sub("offset=", "", $2); print $2}')
    tail -c +$((at + 1)) "$out/tone.flac" >"$target"
}
# (Raw: flac's WAV header for a stream without a STREAMINFO is 24 bytes off its data.)
headerless_cut_reference() {
    flac -s -d -c --force-raw-format --endian=little --sign=signed "$out/headerless_cut.flac" 2>/dev/null |
        sox -t raw -r 48000 -e signed -b 16 -c 2 - "$target"
}
# Frames whose headers carry their block size (1000) and rate (22222 Hz) after the codes.
headerless_odd_flac() {
    sox -D -R -n -r 22222 -c 1 -b 16 -t raw - synth 0.3 sine 440 vol 0.5 |
        flac -s -c --force-raw-format --endian=little --sign=signed --channels=1 --bps=16 \
            --sample-rate=22222 --blocksize=1000 - >"$scratch/odd.flac" 2>/dev/null
    flac_frames "$scratch/odd.flac" >"$target"
}
# One second at 48 kHz, then the frames of half a second at 24 kHz; and the first second alone
# as flac decodes it.
ratechange_flac() {
    piped_flac 48000 1 "$scratch/first.flac"
    piped_flac 24000 0.5 "$scratch/second.flac"
    { cat "$scratch/first.flac"; flac_frames "$scratch/second.flac"; } >"$target"
}
ratechange_reference() {
    piped_flac 48000 1 "$scratch/first.flac"
    flac -s -d -o "$target" "$scratch/first.flac" 2>/dev/null
}
# Past the headers, 1 KiB of the audio overwritten with the same byte.
damaged() {
    size=$(wc -c <"$out/$1")
    head -c $((size * 3 / 5)) "$out/$1" >"$target"
    head -c 1024 /dev/zero | tr '\000' 'Z' >>"$target"
    tail -c +$((size * 3 / 5 + 1025)) "$out/$1" >>"$target"
}
# A full-scale 32-bit sine (its peaks at the largest sample), and what sox makes of the same
# samples at 16 bits: rounded to the nearest, clipped at the top.
loud_32bit() {
    sox -V1 -D -R -n -r 48000 -c 2 -b 32 "$scratch/loud.wav" synth 0.5 sine 1000
    flac -s -o "$target" "$scratch/loud.wav" 2>/dev/null
}
loud_32bit_reference() {
    flac -s -d -o "$scratch/loud_decoded.wav" "$out/loud_32bit.flac"
    sox -V1 -D "$scratch/loud_decoded.wav" -b 16 "$target"
}
# MP4 (AAC and Apple Lossless), WAV and AIFF, each the tone of the kinds above at 48 kHz with
# tags in the container's own way; the reference is FFmpeg's decode of the file, cut at the
# length that the container records (ffmpeg drops AAC's priming but plays its end padding).
container_tone() {  # container_tone FREQUENCY WAV
    kind_tone "$1" "$2"
}
ffmpeg_quiet() { ffmpeg -nostdin -v error -y "$@"; }
container_encode() {  # container_encode WAV TITLE CODEC-AND-FORMAT...: with the kinds' tags
    input=$1
    title=$2
    shift 2
    ffmpeg_quiet -i "$input" -metadata "title=$title" -metadata "artist=Ravu Tests" -metadata album=Kinds \
        -metadata genre=Test "$@" "$target"
}
aac_tone() {
    container_tone 660 "$scratch/aac.wav"
    container_encode "$scratch/aac.wav" Advanced -c:a aac -b:a 128k -f mp4
}
alac_tone() {
    container_tone 440 "$scratch/alac.wav"
    # Album artist only: it stands in for the artist. Its index comes first, as a music shop's
    # files have it (tone.m4a keeps FFmpeg's own order, the index after the audio).
    ffmpeg_quiet -i "$scratch/alac.wav" -c:a alac -metadata title=Apple -metadata "album_artist=Ravu Album" \
        -metadata album=Kinds -metadata genre=Test -movflags +faststart -f mp4 "$target"
}
wav_tone() {
    container_tone 880 "$scratch/pcm.wav"
    container_encode "$scratch/pcm.wav" Wave -c:a pcm_s16le -f wav
}
aiff_tone() {
    container_tone 1100 "$scratch/aiff.wav"
    container_encode "$scratch/aiff.wav" Interchange -c:a pcm_s16be -write_id3v2 1 -f aiff
}
# Untagged, at 44.1 kHz: played on a 48 kHz device it is resampled.
aiff_44k() {
    sox -D -R -n -r 44100 -c 2 -b 16 "$scratch/aiff44.wav" synth 2 sine 1320 vol 0.5
    ffmpeg_quiet -i "$scratch/aiff44.wav" -c:a pcm_s16be -f aiff "$target"
}
container_reference() {  # container_reference FILE
    frames=$(ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 "$out/$1")
    ffmpeg_quiet -i "$out/$1" -af "atrim=end_sample=$frames" -c:a pcm_s16le -f wav "$target"
}
# PCM of other depths and layouts at 48 kHz, a sound of its own in each channel (two sweeps,
# then tones): 24-bit, 8-bit, float, mono, and 5.1 (its front pair is what plays); the
# reference is FFmpeg's 16-bit decode, every channel.
pcm_source() {  # pcm_source CHANNELS BITS [ENCODING] WAV
    # shellcheck disable=SC2046
    sox -D -R -n -r 48000 -c "$1" -b "$2" ${3:+-e "$3"} "$4" synth 0.5 sine 200-9000 sine 7000-300 \
        $(for pitch in 440 550 660 770; do printf 'sine %s ' $pitch; done) vol 0.7
}
pcm_kind() {  # pcm_kind CHANNELS BITS ENCODING CODEC FORMAT
    pcm_source "$1" "$2" "$3" "$scratch/pcm_kind.wav"
    ffmpeg_quiet -i "$scratch/pcm_kind.wav" -c:a "$4" -f "$5" "$target"
}
pcm_reference() { ffmpeg_quiet -i "$out/$1" -c:a pcm_s16le -f wav "$target"; }
gapless_m4a() {  # gapless_m4a CODEC HALF
    gapless_source
    ffmpeg_quiet -i "$scratch/$2.wav" -c:a "$1" -f mp4 "$target"
}
junk_m4a() { printf '\000\000\000\030ftypM4A \000\000\000\000but no box after it at all' >"$target"; }
# Ten seconds of Apple Lossless, its index first: the header is read long before the middle.
long_alac() {
    sox -D -R -n -r 48000 -c 2 -b 16 "$scratch/long_alac.wav" synth 10 sine 440 vol 0.5
    ffmpeg_quiet -i "$scratch/long_alac.wav" -c:a alac -movflags +faststart -f mp4 "$target"
}
truncated_wav() {
    size=$(wc -c <"$out/tone.wav")
    head -c $((size / 2)) "$out/tone.wav" >"$target"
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
make vbri.mp3 vbri
make leading_garbage.mp3 leading_garbage
make vbri_mp3.wav vbri_reference
make leading_garbage_mp3.wav garbage_reference
make gapless_a.mp3 gapless_a
make gapless_b.mp3 gapless_b
make gapless_whole.wav gapless_whole
make three_tracks.wav three_tracks
make tone.flac flac_tone
make tone.ogg vorbis_tone
make tone.opus opus_tone
make tone_flac.wav flac_reference
make tone_ogg.wav vorbis_reference
make tone_opus.wav opus_reference
for half in a b; do
    make gapless_$half.flac gapless_flac $half
    make gapless_$half.oga gapless_oga $half
    make gapless_$half.opus gapless_opus $half
    make gapless_$half.m4a gapless_m4a aac $half
    make gapless_alac_$half.m4a gapless_m4a alac $half
    make gapless_flac_$half.wav gapless_flac_reference $half
    make gapless_oga_$half.wav gapless_oga_reference $half
    make gapless_opus_$half.wav gapless_opus_reference $half
    make gapless_aac_$half.wav container_reference gapless_$half.m4a
    make gapless_alac_$half.wav container_reference gapless_alac_$half.m4a
done
make truncated.flac truncated_flac flac
make text.flac text
make junk.ogg junk_ogg
make tone.m4a aac_tone
make lossless.m4a alac_tone
make tone.wav wav_tone
make tone.aiff aiff_tone
make tone_44k.aiff aiff_44k
for file in tone.m4a lossless.m4a tone.wav tone.aiff; do
    make "${file%.*}_${file##*.}.wav" container_reference "$file"
done
make text.m4a text
make junk.m4a junk_m4a
make truncated.wav truncated_wav
make long_lossless.m4a long_alac
make pcm24.wav pcm_kind 2 24 signed-integer pcm_s24le wav
make pcm8.wav pcm_kind 2 8 unsigned-integer pcm_u8 wav
make float.wav pcm_kind 2 32 floating-point pcm_f32le wav
make mono.aiff pcm_kind 1 16 signed-integer pcm_s16be aiff
make surround.wav pcm_kind 6 16 signed-integer pcm_s16le wav
for file in pcm24.wav pcm8.wav float.wav mono.aiff surround.wav; do
    make "${file%.*}_ref.wav" pcm_reference "$file"
done
for file in tone.flac tone.ogg tone.opus tone.m4a; do
    make "damaged.${file##*.}" damaged "$file"
done
make loud_32bit.flac loud_32bit
make loud_32bit.wav loud_32bit_reference
make truncated_flac.wav truncated_flac_reference flac
make nolength.flac nolength_flac
make ratechange.flac ratechange_flac
make ratechange_first.wav ratechange_reference
make headerless.flac headerless_flac
make headerless_odd.flac headerless_odd_flac
make tone.oga oggflac_tone
make truncated.oga truncated_flac oga
make truncated_oga.wav truncated_flac_reference oga
make headerless_cut.flac headerless_cut_flac
make headerless_cut.wav headerless_cut_reference
make tone_44k.flac flac_44k
make tone_44k_flac.wav flac_44k_reference
