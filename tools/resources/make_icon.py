#!/usr/bin/python3
"""Draws resources/ICON_101.bmp, the player's icon: a 64 x 64 miniature of the player in its
classic shell with the backlight on, on a transparent background (32 bits with alpha).

Run: /usr/bin/python3 tools/resources/make_icon.py  (needs python3-numpy)"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bmp  # noqa: E402
from render import Canvas  # noqa: E402

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")

ICON_SIZE = 64
# The player's own 240 x 320 layout, scaled into the icon, inside a body with a margin of
# BODY_MARGIN layout pixels all round.
BODY_MARGIN = 16
SCALE = 60 / (320 + 2 * BODY_MARGIN)
LEFT = (ICON_SIZE - 240 * SCALE) / 2
TOP = (ICON_SIZE - 320 * SCALE) / 2


def at(x, y):
    return LEFT + x * SCALE, TOP + y * SCALE


def box(canvas, left, top, right, bottom):
    (x0, y0), (x1, y1) = at(left, top), at(right, bottom)
    return canvas.box(x0, y0, x1, y1)


def disc(canvas, x, y, radius):
    centre_x, centre_y = at(x, y)
    return canvas.disc(centre_x, centre_y, radius * SCALE)


def draw_icon():
    canvas = Canvas(ICON_SIZE, ICON_SIZE)
    (x0, y0), (x1, y1) = at(-BODY_MARGIN, -BODY_MARGIN), at(240 + BODY_MARGIN, 320 + BODY_MARGIN)
    canvas.paint(canvas.rounded_box(x0, y0, x1, y1, 6), (120, 122, 130))
    canvas.paint(canvas.rounded_box(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 5),
                 canvas.vertical_gradient((250, 250, 251), (214, 216, 221), y0, y1))
    canvas.paint(box(canvas, 34, 2, 206, 142), (70, 74, 80))
    canvas.paint(box(canvas, 40, 8, 200, 136), (105, 223, 227))
    # The LCD shows a menu: a title with its line, a highlighted row and three more.
    canvas.paint(box(canvas, 90, 13, 150, 22), (24, 40, 44))
    canvas.paint(box(canvas, 40, 26, 200, 28), (24, 40, 44))
    canvas.paint(box(canvas, 40, 38, 200, 56), (24, 40, 44))
    canvas.paint(box(canvas, 50, 43, 130, 51), (105, 223, 227))
    for top in (64, 84, 104):
        canvas.paint(box(canvas, 50, top, 150 - top // 4, top + 8), (24, 40, 44))
    canvas.paint(disc(canvas, 120, 210, 62), (140, 142, 150))
    wheel_top, wheel_bottom = at(0, 150)[1], at(0, 270)[1]
    canvas.paint(disc(canvas, 120, 210, 56),
                 canvas.vertical_gradient((236, 237, 240), (200, 202, 208), wheel_top, wheel_bottom))
    canvas.paint(disc(canvas, 120, 210, 25), (176, 178, 186))
    canvas.paint(disc(canvas, 120, 210, 18), (240, 241, 243))
    for x in (42, 94, 146, 198):
        canvas.paint(disc(canvas, x, 295, 20), (150, 152, 160))
        canvas.paint(disc(canvas, x, 295, 14), (214, 216, 221))
    return canvas.rgba()


def keyed(pixels):
    """Pixels less than half covered become transparent white and the others never pure
    white, so that a reader that keys on white, as every picture of the player does, and a
    reader of the alpha byte see the same outline."""
    rows = []
    for row in pixels:
        line = []
        for r, g, b, a in row:
            if a < 128:
                line.append((255, 255, 255, 0))
            else:
                line.append((min(r, 254), min(g, 254), min(b, 254), a))
        rows.append(line)
    return rows


def main():
    os.makedirs(RESOURCES, exist_ok=True)
    bmp.write_rgba(os.path.join(RESOURCES, "ICON_101.bmp"), ICON_SIZE, ICON_SIZE, keyed(draw_icon()))


if __name__ == "__main__":
    main()
