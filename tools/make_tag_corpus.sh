#!/bin/sh
# Makes music files tagged by the taggers of the system into the folder given. MP3: eyeD3,
# id3v2, mid3v2 and lame, in the tag versions and text encodings each of them writes, with
# Latin, Japanese and ASCII texts, and a few tags written byte by byte the way other taggers
# write them (UTF-16 without its mark, version 2.4 with plain sizes, empty frames). FLAC, Ogg
# Vorbis, Ogg FLAC and Opus: flac and metaflac, oggenc and vorbiscomment, opusenc. MP4, WAV and
# AIFF: ffmpeg and AtomicParsley. The tag readers and the stream lengths are checked against
# mutagen and ffprobe over these files.
set -eu
out=$1
mkdir -p "$out"
export LC_ALL=C.UTF-8
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# 2.5 s: whole seconds away from any reader's rounding of the encoders' delays.
sox -D -R -n -r 44100 -c 1 -b 16 "$scratch/tone.wav" synth 2.5 sine 440 vol 0.3
lame --quiet --noreplaygain -b 64 -t "$scratch/tone.wav" "$scratch/plain.mp3"
# A picture of 20 kB (a JPEG's first bytes, then filler) for the tagger that puts one in.
{ printf '\377\330\377\340\000\020JFIF\000'; head -c 20000 /dev/zero | tr '\0' 'J'; } >"$scratch/cover.jpg"

japanese='夜明けの歌'
latin='Café Noël'
long=$(printf 'Long title %.0s' $(seq 1 30))

fresh() { cp "$scratch/plain.mp3" "$out/$1.mp3" && echo "$out/$1.mp3"; }
eyed3() { eyeD3 -Q --no-color "$@" >/dev/null; }

# eyeD3: every encoding of version 2.4, both of version 2.3, version 1.1, and mixtures.
for encoding in latin1 utf8 utf16 utf16-be; do
    text=$japanese
    [ "$encoding" = latin1 ] && text=$latin
    eyed3 --to-v2.4 --encoding $encoding -t "$text" -a "Artist $encoding" -A "Return" -G Rock "$(fresh eyed3-v24-$encoding)"
done
eyed3 --to-v2.4 --encoding utf8 -t "$japanese 🎵" -a "$latin" -A "$long" -G "Synthpop" "$(fresh eyed3-v24-astral)"
eyed3 --to-v2.3 --encoding latin1 -t "$latin" -a "Return" -A "Album" -G Jazz "$(fresh eyed3-v23-latin1)"
eyed3 --to-v2.3 --encoding utf16 -t "$japanese" -a "$latin" -A "Album" -G 17 "$(fresh eyed3-v23-utf16)"
eyed3 --to-v2.4 --encoding utf8 --add-image "$scratch/cover.jpg:FRONT_COVER" -t "Behind a picture" -a "Artist" \
    "$(fresh eyed3-v24-picture)"
eyed3 -1 -t "Old title" -a "Old artist" -A "Old album" -G Blues "$(fresh eyed3-v1)"
file=$(fresh eyed3-v1-and-v24)
eyed3 -1 -t "Old title" -a "Old artist" -A "Old album" -G Blues "$file"
eyed3 -2 --to-v2.4 --encoding utf8 -t "$japanese" "$file"

# id3v2 (id3lib): version 2.3 in Latin-1 with version 1 beside it, or either alone. Its texts
# are the bytes it is given, so UTF-8 arguments land as Latin-1 bytes.
id3v2 -t "Return" -a "Artist" -A "Album" -g 17 "$(fresh id3v2-both)"
id3v2 -2 -t "$latin" -a "Artist" -A "Album" -g 8 "$(fresh id3v2-v23)"
id3v2 -1 -t "Only version 1" -a "Artist" -A "Album" -g 0 "$(fresh id3v2-v1)"
id3v2 -t "$japanese" -a "Bytes" "$(fresh id3v2-utf8-bytes)"

# mid3v2 (mutagen): version 2.4 in UTF-8, and over a file that already has version 1.
mid3v2 -t "$japanese" -a "$latin" -A "Album" -g "Rock" "$(fresh mid3v2-v24)"
file=$(fresh mid3v2-over-v1)
id3v2 -1 -t "Old" -a "Old artist" -A "Old album" -g 3 "$file"
mid3v2 -t "New $japanese" "$file"
mid3v2 -t "$long$long" -a "A" "$(fresh mid3v2-long)"
mid3v2 -t "Several" -a "One" -a "Two" -A "Album" "$(fresh mid3v2-several)"

# lame: version 2.3 in Latin-1 or UTF-16, version 1 alone, padded with spaces, or padding after.
lame_tag() {
    name=$1
    shift
    lame --quiet --noreplaygain -b 64 "$@" "$scratch/tone.wav" "$out/$name.mp3"
}
lame_tag lame-default --tt "Return" --ta "Artist" --tl "Album" --tg Rock
lame_tag lame-v2-latin1 --id3v2-only --id3v2-latin1 --tt "$latin" --ta "Artist" --tl "Album" --tg Jazz
lame_tag lame-v2-utf16 --id3v2-only --id3v2-utf16 --tt "$japanese" --ta "$latin" --tl "Album"
lame_tag lame-v1 --id3v1-only --tt "Version one" --ta "Artist" --tl "Album" --tg Blues
lame_tag lame-v1-spaces --id3v1-only --space-id3v1 --tt "Spaces" --ta "Artist" --tl "Album"
lame_tag lame-padded --add-id3v2 --pad-id3v2-size 1000 --tt "Padded" --ta "Artist"
lame_tag lame-untagged

# Written byte by byte, as taggers that are not on the system write them: UTF-16 without its
# mark, version 2.4 with plain frame sizes (a jukebox program's for years), an empty frame first
# (an encoder's empty field), empty texts, and a title twice.
/usr/bin/python3 - "$scratch/plain.mp3" "$out" <<'PYTHON'
import struct
import sys

audio = open(sys.argv[1], "rb").read()
out = sys.argv[2]


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(name, data, version, plain=False):
    size = struct.pack(">I", len(data)) if version == 3 or plain else syncsafe(len(data))
    return name.encode() + size + b"\0\0" + data


def tag(version, frames, padding=0, plain=False):
    body = b"".join(frame(name, data, version, plain) for name, data in frames) + bytes(padding)
    return b"ID3" + bytes([version, 0, 0]) + syncsafe(len(body)) + body


def write(name, data):
    open(out + "/" + name + ".mp3", "wb").write(data + audio)


dawn = "\u591c\u660e\u3051\u306e\u6b4c"
write("crafted-utf16-no-mark", tag(3, [
    ("TIT2", b"\1" + dawn.encode("utf-16-le")),
    ("TPE1", b"\1" + "Artist".encode("utf-16-le") + b"\0\0"),
    ("TALB", b"\1" + "Caf\u00e9".encode("utf-16")),
]))
write("crafted-v24-plain-sizes", tag(4, [
    ("TXXX", b"\3comment\0" + b"x" * 300),
    ("TIT2", b"\3" + ("Plain sizes " * 20).encode()),
    ("TPE1", b"\3Artist"),
    ("TALB", b"\0Album"),
], padding=200, plain=True))
write("crafted-empty-frames", tag(4, [
    ("TSSE", b""),
    ("TIT2", b"\3After an empty frame"),
    ("TPE1", b"\3"),
    ("TALB", b""),
    ("TCON", b"\0Rock"),
], padding=100))
write("crafted-title-twice", tag(3, [("TIT2", b"\0First"), ("TPE1", b"\0Artist"), ("TIT2", b"\0Second")]))
PYTHON

# FLAC: flac's own tags and metaflac's, several values of a name, an empty one, names in small
# letters, a picture, a long title.
flac_tag() {
    name=$1
    shift
    flac --silent --force "$@" "$scratch/tone.wav" -o "$out/$name.flac"
}
flac_tag flac-encoder -T "TITLE=$japanese" -T "ARTIST=$latin" -T "ALBUM=Album" -T "GENRE=Jazz"
flac_tag flac-several -T "TITLE=First" -T "TITLE=Second" -T "ARTIST=One" -T "ARTIST=Two" -T "ALBUM=Album"
flac_tag flac-metaflac
metaflac --set-tag="title=$long$long" --set-tag="artist=" --set-tag="Album=$japanese 🎵" "$out/flac-metaflac.flac"
flac_tag flac-picture --picture="3|image/jpeg||320x320x24|$scratch/cover.jpg" -T "TITLE=Behind a picture" -T "ARTIST=Artist"
flac_tag flac-untagged
flac_tag ogg-flac --ogg -T "TITLE=Ogg FLAC" -T "ARTIST=$latin" -T "ALBUM=Album"
mv "$out/ogg-flac.flac" "$out/ogg-flac.oga"

# Ogg Vorbis: oggenc's tags, then vorbiscomment's over them.
oggenc --quiet -t "$japanese" -a "$latin" -l "Album" -G "Rock" -o "$out/vorbis-oggenc.ogg" "$scratch/tone.wav"
oggenc --quiet -o "$out/vorbis-comment.ogg" "$scratch/tone.wav"
vorbiscomment -w -t "TITLE=$long" -t "ARTIST=One" -t "ARTIST=Two" -t "ALBUM=" -t "GENRE=Pop" "$out/vorbis-comment.ogg"
oggenc --quiet -o "$out/vorbis-untagged.ogg" "$scratch/tone.wav"

# Opus: opusenc's tags, several artists, a picture before them all.
opusenc --quiet --title "$japanese" --artist "$latin" --album "Album" --genre "Jazz" "$scratch/tone.wav" "$out/opus-tags.opus"
opusenc --quiet --title "Several" --artist "One" --artist "Two" --comment "ALBUM=" "$scratch/tone.wav" "$out/opus-several.opus"
opusenc --quiet --picture "3||||$scratch/cover.jpg" --title "Behind a picture" --album "$long" "$scratch/tone.wav" \
    "$out/opus-picture.opus"

# MP4 (AAC in M4A), WAV (a LIST INFO chunk) and AIFF (an ID3 chunk), as ffmpeg and
# AtomicParsley write them.
ffmpeg_tag() {
    name=$1
    shift
    ffmpeg -loglevel error -y -i "$scratch/tone.wav" "$@" "$out/$name"
}
ffmpeg_tag m4a-ffmpeg.m4a -c:a aac -b:a 64k -metadata title="$japanese" -metadata artist="$latin" -metadata album="Album" \
    -metadata genre="Jazz"
ffmpeg_tag m4a-untagged.m4a -c:a aac -b:a 64k
cp "$out/m4a-untagged.m4a" "$scratch/atomic.m4a"
AtomicParsley "$scratch/atomic.m4a" --title "$long" --artist "Artist" --album "$latin" --genre "Rock" \
    --output "$out/m4a-atomicparsley.m4a" >/dev/null
ffmpeg_tag wav-info.wav -metadata title="Wave title" -metadata artist="$latin" -metadata album="Album" -metadata genre="Rock"
ffmpeg_tag aiff-id3.aiff -write_id3v2 1 -metadata title="$japanese" -metadata artist="Artist" -metadata album="Album"
