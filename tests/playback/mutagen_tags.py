#!/usr/bin/python3
"""Prints what independent readers read from each music file of a folder, one line a file,
tab-separated: the name; the title, artist, album and genre as the player is meant to show them;
the reader of those texts; the length in milliseconds by mutagen, the bit rate from which
mutagen estimated it from the file's size (an MP3 file without a header that counts its frames;
0 where mutagen's length is exact), and the length by ffprobe (-1 where a reader gives none).

The texts are mutagen's reading: ID3 for MP3 (and AIFF's ID3 chunk), the comments of FLAC, Ogg
Vorbis, Ogg FLAC and Opus, the atoms of MP4. WAV's LIST INFO chunk, which mutagen does not
read, is ffprobe's. The player's own rules are applied on top: a Latin-1 ID3 text is code page
1252 (mutagen decodes Latin-1), an ID3v1 genre number is its name, a frame that appears twice
counts by its last text (mutagen merges the two), MP4's album artist stands in for a missing
artist, only the first of several values counts, a text is cut to 255 UTF-16 units (a character
of two units that would not fit whole is left out), a missing or empty field is "Unknown", and a
missing title is the file's name without its ending."""
import json
import os
import subprocess
import sys

import mutagen
from mutagen.id3 import ID3, ID3NoHeaderError, TCON, TextFrame
from mutagen.mp3 import BitrateMode

ID3_FIELDS = [("TIT2", "TT2"), ("TPE1", "TP1"), ("TALB", "TAL"), ("TCON", "TCO")]
COMMENT_FIELDS = ["title", "artist", "album", "genre"]
MP4_FIELDS = ["\xa9nam", "\xa9ART", "\xa9alb", "\xa9gen"]
MUSIC_ENDINGS = (".mp3", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".m4b", ".wav", ".aif", ".aiff")

# The player keeps the last of two frames of one name.
TextFrame._merge_frame = lambda self, other: other


def code_page_1252(text):
    out = []
    for char in text:
        if 0x80 <= ord(char) <= 0x9F:
            try:
                char = bytes([ord(char)]).decode("cp1252")
            except UnicodeDecodeError:
                pass  # the five bytes that code page 1252 leaves unassigned stay as they are
        out.append(char)
    return "".join(out)


def cut(text):
    units = text.encode("utf-16-le", "surrogatepass")[: 255 * 2]
    if len(units) >= 2 and 0xD800 <= int.from_bytes(units[-2:], "little") <= 0xDBFF:
        units = units[:-2]
    return units.decode("utf-16-le", "surrogatepass")


def first_value(values):
    return str(values[0]) if values and str(values[0]) else None


def frame_text(frame):
    if frame is None:
        return None
    text = first_value(frame.text)
    return code_page_1252(text) if text is not None and frame.encoding == 0 else text


def load_id3(path, **options):
    try:
        return ID3(path, translate=False, **options)
    except ID3NoHeaderError:
        return None


def id3_texts(path):
    version2 = load_id3(path, load_v1=False)
    merged = load_id3(path)
    texts = []
    for names in ID3_FIELDS:
        text = None
        for name in names:
            if version2 is not None and text is None:
                text = frame_text(version2.get(name))
        if text is None and merged is not None:
            # Only the ID3v1 tag can add a frame of this name now.
            text = frame_text(merged.get(names[0]))
            if text is not None and names[0] == "TCON":
                number = int(text)
                text = TCON.GENRES[number] if number < len(TCON.GENRES) else None
        texts.append(text)
    return texts


def chunk_id3_texts(tags):
    return [frame_text(tags.get(names[0])) if tags is not None else None for names in ID3_FIELDS]


def ffprobe(path):
    result = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags", "-of", "json", path],
                            capture_output=True, text=True, check=True)
    return json.loads(result.stdout).get("format", {})


def estimated_at(audio):
    if type(audio).__name__ == "MP3" and audio.info.bitrate_mode == BitrateMode.UNKNOWN:
        return audio.info.bitrate
    return 0


def read(path):
    """The four texts (None where none is given), their reader, and mutagen's audio."""
    audio = mutagen.File(path)
    kind = type(audio).__name__ if audio is not None else "None"
    if kind in ("FLAC", "OggVorbis", "OggFLAC", "OggOpus"):
        tags = audio.tags or {}
        return [first_value(tags.get(name)) for name in COMMENT_FIELDS], "mutagen", audio
    if kind == "MP4":
        tags = audio.tags or {}
        texts = [first_value(tags.get(name)) for name in MP4_FIELDS]
        if texts[1] is None:
            texts[1] = first_value(tags.get("aART"))  # the album artist for a missing artist
        return texts, "mutagen", audio
    if kind == "AIFF":
        return chunk_id3_texts(audio.tags), "mutagen", audio
    if kind == "WAVE":
        if audio.tags is not None:
            return chunk_id3_texts(audio.tags), "mutagen", audio
        tags = {key.lower(): value for key, value in ffprobe(path).get("tags", {}).items()}
        return [tags.get(name) or None for name in COMMENT_FIELDS], "ffprobe", audio
    return id3_texts(path), "mutagen", audio


def main():
    folder = sys.argv[1]
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(MUSIC_ENDINGS):
            continue
        path = os.path.join(folder, name)
        texts, reader, audio = read(path)
        stem = os.path.splitext(name)[0]
        values = [cut(text if text is not None else (stem if index == 0 else "Unknown")) for index, text in enumerate(texts)]
        for value in values:
            assert "\t" not in value and "\n" not in value, (name, value)
        duration = ffprobe(path).get("duration")
        lengths = [str(int(audio.info.length * 1000)) if audio is not None else "-1",
                   str(estimated_at(audio)) if audio is not None else "0",
                   str(int(float(duration) * 1000)) if duration else "-1"]
        print("\t".join([name] + values + [reader] + lengths))


main()
