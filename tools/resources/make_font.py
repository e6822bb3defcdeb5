#!/usr/bin/python3
"""Builds resources/Tiko.ttf, the player's LCD font, from the glyph art in
tools/resources/font/: tiko15.txt and tiko12.txt hold the two sizes drawn by hand, one block
per character. Each size becomes a BDF strike; the 15-pixel art also becomes the outlines, one
square per pixel, so that the font scales where no strike fits. FontForge assembles the file.

Run: /usr/bin/python3 tools/resources/make_font.py  (needs the fontforge package)

Glyph art, one block per character:

    U+0041 A              a code point, then anything (the character itself, a remark)
    .......               the cell's rows, top to bottom, '#' ink and '.' paper; as many rows
    ..###..               as the cell is high, all of the same length: the glyph's advance
    ...

    U+00C1 Á = U+0041 acute.cap  a letter made of a base and a mark, optionally "+1" or "-1"
                                 to move the mark sideways from the middle of the base's ink

    mark acute.cap        a mark: rows of the whole cell, as wide as the mark's ink; it keeps
    ...                   its rows and is centred over the base's ink

Lines starting with '#' followed by a space are comments."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "font")
RESOURCES = os.path.join(HERE, "..", "..", "resources")

FAMILY = "Tiko"
VERSION = "1.0"
COPYRIGHT = "Copyright 2026 the Ravu developers"

# (file, cell height, ascent); the cell height is the size the program asks for.
SIZES = [("tiko15.txt", 15, 12), ("tiko12.txt", 12, 10)]
OUTLINE_SIZE = 15
UNITS_PER_PIXEL = 100  # em = cell: a request for a cell height of 15 is 15 pixels per em
# The file's own dates, fixed so that building again from the same art gives the same bytes.
BUILD_DATE = "1797897600"  # 2026-12-22


def parse(path, cell_height):
    """Answers ({code point: rows}, {mark name: rows}) with composites resolved."""
    glyphs, marks, composites = {}, {}, {}
    with open(path, encoding="utf-8") as file:
        lines = [line.rstrip("\n") for line in file]
    number = 0

    def rows_from(start):
        rows = lines[start:start + cell_height]
        if len(rows) != cell_height or any(not row or set(row) - {"#", "."} for row in rows):
            raise ValueError(f"{path}:{start + 1}: expected {cell_height} rows of '#' and '.'")
        if len({len(row) for row in rows}) != 1:
            raise ValueError(f"{path}:{start + 1}: rows of different lengths")
        return rows

    while number < len(lines):
        line = lines[number].strip()
        if not line or line.startswith("# "):
            number += 1
            continue
        words = line.split()
        if words[0] == "mark":
            marks[words[1]] = rows_from(number + 1)
            number += 1 + cell_height
        elif words[0].startswith("U+"):
            code = int(words[0][2:], 16)
            if code in glyphs or code in composites:
                raise ValueError(f"{path}:{number + 1}: U+{code:04X} drawn twice")
            equals = [i for i, word in enumerate(words[:-1]) if word == "=" and words[i + 1].startswith("U+")]
            if equals:
                parts = words[equals[0] + 1:]
                shift = int(parts[2]) if len(parts) > 2 else 0
                composites[code] = (int(parts[0][2:], 16), parts[1], shift, number + 1)
                number += 1
            else:
                glyphs[code] = rows_from(number + 1)
                number += 1 + cell_height
        else:
            raise ValueError(f"{path}:{number + 1}: not a block: {line}")
    for code, (base, mark, shift, line_number) in composites.items():
        if base not in glyphs or mark not in marks:
            raise ValueError(f"{path}:{line_number}: unknown base or mark")
        glyphs[code] = compose(glyphs[base], marks[mark], shift)
    return glyphs


def ink_columns(rows):
    columns = [x for x in range(len(rows[0])) if any(row[x] == "#" for row in rows)]
    return (columns[0], columns[-1]) if columns else (0, len(rows[0]) - 1)


def compose(base, mark, shift):
    """The base with the mark over the middle of its ink; the cell widens where the mark's ink
    would stick out, keeping one column of space on the right."""
    left, right = ink_columns(base)
    mark_left, mark_right = ink_columns(mark)
    offset = (left + right + 1 - len(mark[0]) + 1) // 2 + shift
    pad_left = max(0, -(offset + mark_left))
    pad_right = max(0, offset + mark_right + pad_left - (len(base[0]) + pad_left - 2))
    rows = []
    for base_row, mark_row in zip(base, mark):
        row = list("." * pad_left + base_row + "." * pad_right)
        for x, pixel in enumerate(mark_row):
            if pixel == "#":
                row[pad_left + offset + x] = "#"
        rows.append("".join(row))
    return rows


def glyph_name(code):
    return "space" if code == 0x20 else f"uni{code:04X}"


def write_bdf(path, glyphs, cell_height, ascent):
    descent = cell_height - ascent
    widths = [len(rows[0]) for rows in glyphs.values()]
    out = [
        "STARTFONT 2.1",
        f"FONT -Ravu-{FAMILY}-Medium-R-Normal--{cell_height}-{cell_height * 10}-72-72-P-"
        f"{sum(widths) * 10 // len(widths)}-ISO10646-1",
        f"SIZE {cell_height} 72 72",
        f"FONTBOUNDINGBOX {max(widths)} {cell_height} 0 {-descent}",
        "STARTPROPERTIES 9",
        f'FAMILY_NAME "{FAMILY}"',
        'WEIGHT_NAME "Medium"',
        f"PIXEL_SIZE {cell_height}",
        f"POINT_SIZE {cell_height * 10}",
        "RESOLUTION_X 72",
        "RESOLUTION_Y 72",
        f"FONT_ASCENT {ascent}",
        f"FONT_DESCENT {descent}",
        "DEFAULT_CHAR 32",
        "ENDPROPERTIES",
        f"CHARS {len(glyphs)}",
    ]
    for code in sorted(glyphs):
        rows = glyphs[code]
        width = len(rows[0])
        inked = [y for y, row in enumerate(rows) if "#" in row]
        left, right = ink_columns(rows)
        out += [f"STARTCHAR {glyph_name(code)}", f"ENCODING {code}",
                f"SWIDTH {width * 1000 // cell_height} 0", f"DWIDTH {width} 0"]
        if not inked:
            out += ["BBX 0 0 0 0", "BITMAP", "ENDCHAR"]
            continue
        top, bottom = inked[0], inked[-1]
        box_width = right - left + 1
        out += [f"BBX {box_width} {bottom - top + 1} {left} {ascent - 1 - bottom}", "BITMAP"]
        for row in rows[top:bottom + 1]:
            bits = "".join("1" if pixel == "#" else "0" for pixel in row[left:right + 1])
            bits += "0" * (-len(bits) % 8)
            out.append("".join(f"{int(bits[i:i + 8], 2):02X}" for i in range(0, len(bits), 8)))
        out.append("ENDCHAR")
    out.append("ENDFONT")
    with open(path, "w", encoding="ascii") as file:
        file.write("\n".join(out) + "\n")


def contours(rows, ascent):
    """The outline of the ink as closed polygons in font units, ink on the left of every edge
    (counter-clockwise outside). Pixels that touch only at a corner stay apart."""
    height, width = len(rows), len(rows[0])

    def ink(x, y):
        return 0 <= x < width and 0 <= y < height and rows[y][x] == "#"

    # Edges in grid points (x to the right, y upward from the cell's bottom).
    outgoing = {}
    for y in range(height):
        for x in range(width):
            if not ink(x, y):
                continue
            bottom, top = height - 1 - y, height - y
            if not ink(x, y + 1):
                outgoing.setdefault((x, bottom), []).append((x + 1, bottom))
            if not ink(x + 1, y):
                outgoing.setdefault((x + 1, bottom), []).append((x + 1, top))
            if not ink(x, y - 1):
                outgoing.setdefault((x + 1, top), []).append((x, top))
            if not ink(x - 1, y):
                outgoing.setdefault((x, top), []).append((x, bottom))
    polygons = []
    while outgoing:
        start = next(iter(outgoing))
        points = [start]
        previous, current = None, start
        while True:
            choices = outgoing[current]
            if len(choices) == 1 or previous is None:
                following = choices[0]
            else:
                # Turning left follows the same pixel round a corner it shares diagonally.
                direction = (current[0] - previous[0], current[1] - previous[1])
                left_turn = (-direction[1], direction[0])
                following = next((c for c in choices if (c[0] - current[0], c[1] - current[1]) == left_turn),
                                 choices[0])
            choices.remove(following)
            if not choices:
                del outgoing[current]
            previous, current = current, following
            if current == start:
                break
            points.append(current)
        polygons.append(simplify(points))
    descent = height - ascent
    return [[(x * UNITS_PER_PIXEL, (y - descent) * UNITS_PER_PIXEL) for x, y in polygon]
            for polygon in polygons]


def simplify(points):
    kept = []
    for i, point in enumerate(points):
        before, after = points[i - 1], points[(i + 1) % len(points)]
        straight = (point[0] - before[0]) * (after[1] - point[1]) == (point[1] - before[1]) * (after[0] - point[0])
        if not straight:
            kept.append(point)
    return kept


def write_sfd(path, glyphs, ascent):
    descent = OUTLINE_SIZE - ascent
    em_ascent, em_descent = ascent * UNITS_PER_PIXEL, descent * UNITS_PER_PIXEL
    out = [
        "SplineFontDB: 3.0",
        f"FontName: {FAMILY}",
        f"FullName: {FAMILY}",
        f"FamilyName: {FAMILY}",
        "Weight: Regular",
        f"Copyright: {COPYRIGHT}",
        f"Version: {VERSION}",
        "ItalicAngle: 0",
        f"UnderlinePosition: {-UNITS_PER_PIXEL}",
        f"UnderlineWidth: {UNITS_PER_PIXEL}",
        f"Ascent: {em_ascent}",
        f"Descent: {em_descent}",
        "LayerCount: 2",
        'Layer: 0 0 "Back" 1',
        'Layer: 1 0 "Fore" 0',
        "OS2Version: 0",
        # Installable embedding: a font that the program ships may be installed with it.
        "FSType: 0",
        "OS2_WeightWidthSlopeOnly: 0",
        "OS2_UseTypoMetrics: 1",
        "PfmFamily: 33",
        "TTFWeight: 400",
        "TTFWidth: 5",
        "LineGap: 0",
        "VLineGap: 0",
        f"OS2TypoAscent: {em_ascent}",
        "OS2TypoAOffset: 0",
        f"OS2TypoDescent: {-em_descent}",
        "OS2TypoDOffset: 0",
        "OS2TypoLinegap: 0",
        f"OS2WinAscent: {em_ascent}",
        "OS2WinAOffset: 0",
        f"OS2WinDescent: {em_descent}",
        "OS2WinDOffset: 0",
        f"HheadAscent: {em_ascent}",
        "HheadAOffset: 0",
        f"HheadDescent: {-em_descent}",
        "HheadDOffset: 0",
        "Encoding: UnicodeBmp",
        "UnicodeInterp: none",
        "DisplaySize: -15",
        "AntiAlias: 1",
        "FitToEm: 0",
        f"BeginChars: 65536 {len(glyphs)}",
    ]
    for index, code in enumerate(sorted(glyphs)):
        rows = glyphs[code]
        out += ["", f"StartChar: {glyph_name(code)}", f"Encoding: {code} {code} {index}",
                f"Width: {len(rows[0]) * UNITS_PER_PIXEL}", "VWidth: 0", "Flags: W", "LayerCount: 2",
                "Fore", "SplineSet"]
        for polygon in contours(rows, ascent):
            first = polygon[0]
            out.append(f"{first[0]} {first[1]} m 1")
            for x, y in polygon[1:] + [first]:
                out.append(f" {x} {y} l 1")
        out += ["EndSplineSet", "EndChar"]
    out += ["EndChars", "EndSplineFont"]
    with open(path, "w", encoding="ascii") as file:
        file.write("\n".join(out) + "\n")


def main():
    os.makedirs(RESOURCES, exist_ok=True)
    strikes = {}
    for name, cell_height, ascent in SIZES:
        strikes[cell_height] = (parse(os.path.join(ART, name), cell_height), ascent)
    missing = set(strikes[OUTLINE_SIZE][0]) ^ set(strikes[12][0])
    if missing:
        raise ValueError("the sizes cover different characters: " +
                         " ".join(f"U+{code:04X}" for code in sorted(missing)))
    with tempfile.TemporaryDirectory() as work:
        bdfs = []
        for cell_height, (glyphs, ascent) in sorted(strikes.items(), reverse=True):
            bdf = os.path.join(work, f"tiko{cell_height}.bdf")
            write_bdf(bdf, glyphs, cell_height, ascent)
            bdfs.append(bdf)
        sfd = os.path.join(work, "tiko.sfd")
        glyphs, ascent = strikes[OUTLINE_SIZE]
        write_sfd(sfd, glyphs, ascent)
        output = os.path.abspath(os.path.join(RESOURCES, "Tiko.ttf"))
        script = 'Open($1); SelectAll(); CorrectDirection(); Import($2); Import($3); Generate($4, "ttf")'
        subprocess.run(["fontforge", "-quiet", "-lang=ff", "-c", script, sfd, *bdfs, output],
                       check=True, stderr=None if "-v" in sys.argv else subprocess.DEVNULL,
                       env=dict(os.environ, SOURCE_DATE_EPOCH=BUILD_DATE))
        if "--keep" in sys.argv:
            for file in bdfs + [sfd]:
                subprocess.run(["cp", file, "/tmp/"], check=True)


if __name__ == "__main__":
    main()
