#!/usr/bin/python3
"""Draws the pictures of the two shells into resources/: the click wheel and the four buttons,
"Classic" (light grey, black symbols) and "Night" (dark, red symbols).

Run: /usr/bin/python3 tools/resources/make_skin.py  (needs python3-numpy and python3-pil)"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy  # noqa: E402

import bmp  # noqa: E402
from render import Canvas  # noqa: E402

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")

WHEEL_SIZE = 120
BUTTON_SIZE = 40
# The centre button's region lies 5 pixels above the wheel's middle; a ring of this radius
# around the middle holds it.
CENTRE_RING_RADIUS = 22.5

CLASSIC = {
    "suffix": "",
    "body": (247, 247, 247),
    "wheel_rim": (104, 106, 112),
    "wheel_top": (232, 233, 236),
    "wheel_bottom": (206, 208, 213),
    "wheel_sheen": (240, 241, 243),
    "ring": (148, 150, 157),
    "ring_light": (243, 244, 246),
    "centre_top": (241, 242, 244),
    "centre_bottom": (214, 216, 220),
    "button_rim": (118, 120, 127),
    "button_top": (222, 223, 226),
    "button_bottom": (190, 192, 197),
    "button_light": (242, 243, 245),
    "symbol": (14, 14, 16),
}

NIGHT = {
    "suffix": "NGT",
    "body": (22, 23, 29),
    "wheel_rim": (164, 166, 176),
    "wheel_top": (54, 56, 66),
    "wheel_bottom": (34, 36, 44),
    "wheel_sheen": (62, 64, 75),
    "ring": (128, 130, 142),
    "ring_light": (20, 21, 26),
    "centre_top": (64, 66, 78),
    "centre_bottom": (40, 42, 51),
    "button_rim": (124, 126, 138),
    "button_top": (58, 60, 70),
    "button_bottom": (36, 38, 46),
    "button_light": (82, 84, 96),
    "symbol": (232, 44, 40),
}

MENU_LETTERS = [
    "#...#.####.#...#.#...#",
    "##.##.#....##..#.#...#",
    "#.#.#.#....#.#.#.#...#",
    "#.#.#.###..#.#.#.#...#",
    "#...#.#....#..##.#...#",
    "#...#.#....#...#.#...#",
    "#...#.####.#...#..###.",
]


def draw_wheel(skin):
    canvas = Canvas(WHEEL_SIZE, WHEEL_SIZE)
    middle = WHEEL_SIZE / 2
    face = canvas.vertical_gradient(skin["wheel_top"], skin["wheel_bottom"], 0, WHEEL_SIZE)
    canvas.paint(canvas.disc(middle, middle, 60), skin["wheel_rim"])
    canvas.paint(canvas.disc(middle, middle, 58.4), face)
    # A faint band of light on the upper face, where a lamp above the player would catch it.
    distance = canvas.distance(middle, middle)
    upward = numpy.clip((middle - canvas.y) / numpy.maximum(distance, 1e-6), 0, 1)
    across = numpy.clip(1 - abs(distance - 48) / 5, 0, 1)
    canvas.blend(distance < 58, skin["wheel_sheen"], (upward ** 3) * across * 0.9)
    canvas.paint(canvas.ring(middle, middle, CENTRE_RING_RADIUS, CENTRE_RING_RADIUS + 1.2), skin["ring_light"])
    canvas.paint(canvas.ring(middle, middle, CENTRE_RING_RADIUS - 1.4, CENTRE_RING_RADIUS), skin["ring"])
    centre = canvas.vertical_gradient(skin["centre_top"], skin["centre_bottom"], middle - 21, middle + 21)
    canvas.paint(canvas.disc(middle, middle, CENTRE_RING_RADIUS - 1.4), centre)
    return canvas.pixels(skin["body"])


def button_canvas(skin):
    canvas = Canvas(BUTTON_SIZE, BUTTON_SIZE)
    middle = BUTTON_SIZE / 2
    canvas.paint(canvas.disc(middle, middle, 20), skin["button_rim"])
    highlight = canvas.ring(middle, middle, 17.6, 18.8) & (canvas.y < middle - 6)
    canvas.paint(canvas.disc(middle, middle, 18.8),
                 canvas.vertical_gradient(skin["button_top"], skin["button_bottom"], 2, 38))
    canvas.paint(highlight, canvas.vertical_gradient(skin["button_light"], skin["button_top"], 1, 14))
    return canvas


# Symbols on a 40 x 40 button, centred on (20, 20); vertical edges lie on whole pixels.
SYMBOL_TOP = 15
SYMBOL_BOTTOM = 25


def left_triangle(apex_x, base_x):
    return [(apex_x, 20), (base_x, SYMBOL_TOP), (base_x, SYMBOL_BOTTOM)]


def draw_back(skin):
    canvas = button_canvas(skin)
    symbol = canvas.box(12, SYMBOL_TOP, 14, SYMBOL_BOTTOM)
    symbol |= canvas.polygon(left_triangle(14, 21)) | canvas.polygon(left_triangle(21, 28))
    canvas.paint(symbol, skin["symbol"])
    return canvas.pixels(skin["body"])


def draw_forward(skin):
    canvas = button_canvas(skin)
    symbol = canvas.box(26, SYMBOL_TOP, 28, SYMBOL_BOTTOM)
    symbol |= canvas.polygon(left_triangle(26, 19)) | canvas.polygon(left_triangle(19, 12))
    canvas.paint(symbol, skin["symbol"])
    return canvas.pixels(skin["body"])


def draw_play_pause(skin):
    canvas = button_canvas(skin)
    symbol = canvas.polygon(left_triangle(20, 12))
    symbol |= canvas.box(22, SYMBOL_TOP, 24, SYMBOL_BOTTOM) | canvas.box(26, SYMBOL_TOP, 28, SYMBOL_BOTTOM)
    canvas.paint(symbol, skin["symbol"])
    return canvas.pixels(skin["body"])


def draw_menu(skin):
    canvas = button_canvas(skin)
    left = (BUTTON_SIZE - len(MENU_LETTERS[0])) // 2
    canvas.paint(canvas.pixel_art(left, 17, MENU_LETTERS), skin["symbol"])
    return canvas.pixels(skin["body"])


def save(name, pixels, bits):
    path = os.path.join(RESOURCES, name + ".bmp")
    height, width = len(pixels), len(pixels[0])
    if bits == 24:
        bmp.write_rgb(path, width, height, pixels)
        return
    # White keeps an exact entry of its own; the picture's colours share the others.
    opaque = [[colour for colour in row if colour != bmp.WHITE] for row in pixels]
    _, palette = bmp.quantize([row for row in opaque if row], (1 << bits) - 1)
    lookup = {}
    indices = []
    for row in pixels:
        line = []
        for colour in row:
            if colour == bmp.WHITE:
                line.append(len(palette))
                continue
            if colour not in lookup:
                lookup[colour] = min(range(len(palette)), key=lambda i: sum(
                    (a - b) ** 2 for a, b in zip(palette[i], colour)))
            line.append(lookup[colour])
        indices.append(line)
    bmp.write_indexed(path, width, height, indices, palette + [bmp.WHITE], bits)


def main():
    os.makedirs(RESOURCES, exist_ok=True)
    for skin in (CLASSIC, NIGHT):
        suffix = skin["suffix"]
        save("IDB_ROTARY" + suffix, draw_wheel(skin), 8)
        save("IDB_BACK" + suffix, draw_back(skin), 8)
        save("IDB_FORWARD" + suffix, draw_forward(skin), 8)
        save("IDB_PLAYPAUSE" + suffix, draw_play_pause(skin), 8)
        # The classic Menu button is the one picture kept in true colour.
        save("IDB_MENU" + suffix, draw_menu(skin), 24 if skin is CLASSIC else 8)


if __name__ == "__main__":
    main()
