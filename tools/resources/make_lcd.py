#!/usr/bin/python3
"""Draws the pictures of the LCD area into resources/: the border around the panes and the
small symbols that stand on the LCD. The symbols are crisp black pixel art on white (the
transparent colour), since they show on either backlight colour.

Run: /usr/bin/python3 tools/resources/make_lcd.py"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bmp  # noqa: E402

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")

BLACK = (0, 0, 0)

BORDER_WIDTH = 168
BORDER_HEIGHT = 136
BORDER_OUTER = (4, 4, 4)
BORDER_INNER = (134, 134, 134)
BORDER_FILL = (192, 220, 192)

# The status bar fills the inside x 2..16, y 2..7 as the gauge.
BATTERY = [
    "###################.",
    "#.................#.",
    "#.................#.",
    "#.................##",
    "#.................##",
    "#.................##",
    "#.................##",
    "#.................#.",
    "#.................#.",
    "###################.",
]

PLAY = [
    "..#......",
    "..##.....",
    "..###....",
    "..####...",
    "..#####..",
    "..####...",
    "..###....",
    "..##.....",
    "..#......",
]

PAUSE = [".##...##."] * 9

SHUFFLE = [
    ".........#.",
    "####...####",
    "....#.#..#.",
    ".....#.....",
    "....#.#..#.",
    "####...####",
    ".........#.",
]

REPEAT_ALL = [
    ".......#...",
    ".########..",
    "#......#..#",
    "#.........#",
    "#..#......#",
    "..########.",
    "...#.......",
]

REPEAT_ONE = [
    ".......#...",
    ".########..",
    "#...##.#..#",
    "#....#....#",
    "#..#.#....#",
    "..########.",
    "...#.......",
]

VOLUME_DOWN = [
    ".....#",
    "....##",
    "...###",
    "######",
    "######",
    "######",
    "######",
    "######",
    "...###",
    "....##",
    ".....#",
]

VOLUME_UP = [
    "..........#..",
    ".....#.....#.",
    "....##..#...#",
    "...###...#..#",
    "######.#..#.#",
    "######..#.#.#",
    "######..#.#.#",
    "######..#.#.#",
    "######.#..#.#",
    "...###...#..#",
    "....##..#...#",
    ".....#.....#.",
    "..........#..",
]

SYMBOLS = [
    ("IDB_BATTERY", BATTERY, 8),
    ("IDB_PLAY", PLAY, 8),
    ("IDB_PAUSE", PAUSE, 8),
    ("IDB_SHUFFLE", SHUFFLE, 8),
    ("IDB_RPTALL", REPEAT_ALL, 8),
    ("IDB_RPTONE", REPEAT_ONE, 4),
    ("IDB_VOLDOWN", VOLUME_DOWN, 8),
    ("IDB_VOLUP", VOLUME_UP, 8),
]


def save_symbol(name, art, bits):
    width = len(art[0])
    if any(len(line) != width for line in art):
        raise ValueError(f"{name}: rows of different widths")
    indices = [[0 if mark == "#" else 1 for mark in line] for line in art]
    bmp.write_indexed(os.path.join(RESOURCES, name + ".bmp"), width, len(art), indices,
                      [BLACK, bmp.WHITE], bits)


def border_colour(x, y):
    last_x, last_y = BORDER_WIDTH - 1, BORDER_HEIGHT - 1
    edge_x = min(x, last_x - x)
    edge_y = min(y, last_y - y)
    if edge_x == 0 and edge_y == 0:
        return bmp.WHITE  # the corners are cut so that the frame looks rounded
    if edge_x == 0 or edge_y == 0 or (edge_x == 1 and edge_y == 1):
        return BORDER_OUTER
    if edge_x == 1 or edge_y == 1:
        return BORDER_INNER
    return BORDER_FILL


def save_border():
    palette = [BORDER_OUTER, BORDER_INNER, BORDER_FILL, bmp.WHITE]
    indices = [[palette.index(border_colour(x, y)) for x in range(BORDER_WIDTH)]
               for y in range(BORDER_HEIGHT)]
    bmp.write_indexed(os.path.join(RESOURCES, "IDB_BORDER.bmp"), BORDER_WIDTH, BORDER_HEIGHT,
                      indices, palette, 8)


def main():
    os.makedirs(RESOURCES, exist_ok=True)
    save_border()
    for name, art, bits in SYMBOLS:
        save_symbol(name, art, bits)


if __name__ == "__main__":
    main()
