#!/bin/sh
# Makes MP3 files tagged by the taggers of the system into the folder given: eyeD3, id3v2,
# mid3v2 and lame, in the tag versions and text encodings each of them writes, with Latin,
# Japanese and ASCII texts. The tag reader is checked against mutagen over these files.
set -eu
out=$1
mkdir -p "$out"
export LC_ALL=C.UTF-8
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

sox -D -R -n -r 44100 -c 1 -b 16 "$scratch/tone.wav" synth 0.3 sine 440 vol 0.3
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
