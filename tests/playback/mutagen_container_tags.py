#!/usr/bin/python3
"""Prints what mutagen reads from each MP4 and AIFF file of a folder, one line a file: the name,
then title, artist, album and genre, tab-separated, as the player is meant to show them: the
first value of each, MP4's album artist where there is no artist, a text cut to 255 UTF-16
units (a character of two units that would not fit whole is left out), a missing or empty
field "Unknown", and a missing title the file's name without its ending."""
import os
import sys

from mutagen.aiff import AIFF
from mutagen.mp4 import MP4


def cut(text):
    units = text.encode("utf-16-le", "surrogatepass")[: 255 * 2]
    if len(units) >= 2 and 0xD800 <= int.from_bytes(units[-2:], "little") <= 0xDBFF:
        units = units[:-2]
    return units.decode("utf-16-le", "surrogatepass")


def first(tags, *names):
    for name in names:
        values = tags.get(name) if tags is not None else None
        if values:
            text = str(values.text[0]) if hasattr(values, "text") else str(values[0])
            if text:
                return text
    return None


def read(path):
    if path.lower().endswith((".m4a", ".m4b")):
        tags = MP4(path).tags
        return [first(tags, "©nam"), first(tags, "©ART", "aART"), first(tags, "©alb"), first(tags, "©gen")]
    tags = AIFF(path).tags
    return [first(tags, "TIT2"), first(tags, "TPE1"), first(tags, "TALB"), first(tags, "TCON")]


folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    values = read(os.path.join(folder, name))
    if values[0] is None:
        values[0] = os.path.splitext(name)[0]
    print("\t".join([name] + [cut(value) if value else "Unknown" for value in values]))
