#!/usr/bin/python3
"""Prints what mutagen reads from each MP3 file of a folder, one line a file: the name, then
title, artist, album and genre, tab-separated, as the player is meant to show them.

The player's own rules are applied on top of mutagen's reading: a Latin-1 text is code page
1252 (mutagen decodes Latin-1), an ID3v1 genre number is its name, only the first of several
values counts, a text is cut to 255 UTF-16 units (a character of two units that would not fit
whole is left out), a missing or empty field is "Unknown", and a missing title is the file's
name without ".mp3"."""
import os
import sys

from mutagen.id3 import ID3, ID3NoHeaderError, TCON

FIELDS = [("TIT2", "TT2"), ("TPE1", "TP1"), ("TALB", "TAL"), ("TCON", "TCO")]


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


def first_text(frame):
    if frame is None or not frame.text or not str(frame.text[0]):
        return None
    text = str(frame.text[0])
    return code_page_1252(text) if frame.encoding == 0 else text


def load(path, **options):
    try:
        return ID3(path, translate=False, **options)
    except ID3NoHeaderError:
        return None


def read(path):
    version2 = load(path, load_v1=False)
    merged = load(path)
    values = []
    for index, names in enumerate(FIELDS):
        text = None
        for name in names:
            if version2 is not None and text is None:
                text = first_text(version2.get(name))
        if text is None and merged is not None:
            # Only the ID3v1 tag can add a frame of this name now.
            text = first_text(merged.get(names[0]))
            if text is not None and names[0] == "TCON":
                number = int(text)
                text = TCON.GENRES[number] if number < len(TCON.GENRES) else None
        if text is None:
            text = os.path.basename(path)[:-4] if index == 0 else "Unknown"
        values.append(cut(text))
    return values


def main():
    folder = sys.argv[1]
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(".mp3"):
            continue
        values = read(os.path.join(folder, name))
        for value in values:
            assert "\t" not in value and "\n" not in value, (name, value)
        print("\t".join([name] + values))


main()
