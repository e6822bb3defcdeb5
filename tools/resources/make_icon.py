#!/usr/bin/python3
"""Draws the player's icon: a miniature of the player in its classic shell with the backlight
on, on a transparent background. One drawing makes every file of it:

- resources/ICON_101.bmp, the 64 x 64 icon built into the programs (32 bits with alpha);
- resources/icons/hicolor/<N>x<N>/apps/ravu.png for the desktop's icon theme, 16 to 256 px;
- resources/icons/hicolor/scalable/apps/ravu.svg, the same shapes as vector paths.

Run: /usr/bin/python3 tools/resources/make_icon.py  (needs python3-numpy)"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bmp  # noqa: E402
from render import Canvas  # noqa: E402

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")
ICON_NAME = "ravu"

ICON_SIZE = 64  # the drawing's own units; other sizes scale it
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
# The player's own 240 x 320 layout, scaled into the icon, inside a body with a margin of
# BODY_MARGIN layout pixels all round.
BODY_MARGIN = 16
SCALE = 60 / (320 + 2 * BODY_MARGIN)
LEFT = (ICON_SIZE - 240 * SCALE) / 2
TOP = (ICON_SIZE - 320 * SCALE) / 2


class Drawing:
    """The icon's coordinates (layout pixels of the player) on a canvas of any size; the canvas
    is a raster Canvas or a VectorCanvas, which answer the same calls."""

    def __init__(self, canvas, size):
        self.canvas = canvas
        self.factor = size / ICON_SIZE

    def at(self, x, y):
        return (LEFT + x * SCALE) * self.factor, (TOP + y * SCALE) * self.factor

    def box(self, left, top, right, bottom):
        (x0, y0), (x1, y1) = self.at(left, top), self.at(right, bottom)
        return self.canvas.box(x0, y0, x1, y1)

    def disc(self, x, y, radius):
        centre_x, centre_y = self.at(x, y)
        return self.canvas.disc(centre_x, centre_y, radius * SCALE * self.factor)


def draw_icon(canvas, size):
    drawing = Drawing(canvas, size)
    factor = drawing.factor
    (x0, y0), (x1, y1) = drawing.at(-BODY_MARGIN, -BODY_MARGIN), drawing.at(240 + BODY_MARGIN, 320 + BODY_MARGIN)
    canvas.paint(canvas.rounded_box(x0, y0, x1, y1, 6 * factor), (120, 122, 130))
    canvas.paint(canvas.rounded_box(x0 + factor, y0 + factor, x1 - factor, y1 - factor, 5 * factor),
                 canvas.vertical_gradient((250, 250, 251), (214, 216, 221), y0, y1))
    canvas.paint(drawing.box(34, 2, 206, 142), (70, 74, 80))
    canvas.paint(drawing.box(40, 8, 200, 136), (105, 223, 227))
    # The LCD shows a menu: a title with its line, a highlighted row and three more.
    canvas.paint(drawing.box(90, 13, 150, 22), (24, 40, 44))
    canvas.paint(drawing.box(40, 26, 200, 28), (24, 40, 44))
    canvas.paint(drawing.box(40, 38, 200, 56), (24, 40, 44))
    canvas.paint(drawing.box(50, 43, 130, 51), (105, 223, 227))
    for top in (64, 84, 104):
        canvas.paint(drawing.box(50, top, 150 - top // 4, top + 8), (24, 40, 44))
    canvas.paint(drawing.disc(120, 210, 62), (140, 142, 150))
    wheel_top, wheel_bottom = drawing.at(0, 150)[1], drawing.at(0, 270)[1]
    canvas.paint(drawing.disc(120, 210, 56),
                 canvas.vertical_gradient((236, 237, 240), (200, 202, 208), wheel_top, wheel_bottom))
    canvas.paint(drawing.disc(120, 210, 25), (176, 178, 186))
    canvas.paint(drawing.disc(120, 210, 18), (240, 241, 243))
    for x in (42, 94, 146, 198):
        canvas.paint(drawing.disc(x, 295, 20), (150, 152, 160))
        canvas.paint(drawing.disc(x, 295, 14), (214, 216, 221))


class VectorCanvas:
    """Collects the shapes as SVG elements; gradients become linear gradients in user space."""

    def __init__(self, size):
        self.size = size
        self.definitions = []
        self.elements = []

    @staticmethod
    def number(value):
        return f"{value:.3f}".rstrip("0").rstrip(".")

    def box(self, left, top, right, bottom):
        n = self.number
        return f'<rect x="{n(left)}" y="{n(top)}" width="{n(right - left)}" height="{n(bottom - top)}"'

    def rounded_box(self, left, top, right, bottom, radius):
        return self.box(left, top, right, bottom) + f' rx="{self.number(radius)}"'

    def disc(self, centre_x, centre_y, radius):
        n = self.number
        return f'<circle cx="{n(centre_x)}" cy="{n(centre_y)}" r="{n(radius)}"'

    def vertical_gradient(self, top_colour, bottom_colour, top, bottom):
        name = f"gradient{len(self.definitions)}"
        n = self.number
        self.definitions.append(
            f'<linearGradient id="{name}" gradientUnits="userSpaceOnUse" x1="0" y1="{n(top)}" x2="0" y2="{n(bottom)}">'
            f'<stop offset="0" stop-color="{self.colour(top_colour)}"/>'
            f'<stop offset="1" stop-color="{self.colour(bottom_colour)}"/></linearGradient>')
        return f"url(#{name})"

    @staticmethod
    def colour(rgb):
        return "#%02x%02x%02x" % tuple(rgb)

    def paint(self, shape, colour):
        fill = colour if isinstance(colour, str) else self.colour(colour)
        self.elements.append(f'{shape} fill="{fill}"/>')

    def svg(self):
        size = self.size
        lines = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 {size} {size}">']
        if self.definitions:
            lines.append("<defs>" + "".join(self.definitions) + "</defs>")
        lines += self.elements
        lines.append("</svg>")
        return "\n".join(lines) + "\n"


def raster(size):
    canvas = Canvas(size, size)
    draw_icon(canvas, size)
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


def write_png(path, width, height, pixels):
    """pixels: rows top to bottom of (r, g, b, a), straight alpha."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                   chunk(b"IEND", b""))


def main():
    os.makedirs(RESOURCES, exist_ok=True)
    bmp.write_rgba(os.path.join(RESOURCES, "ICON_101.bmp"), ICON_SIZE, ICON_SIZE, keyed(raster(ICON_SIZE)))
    theme = os.path.join(RESOURCES, "icons", "hicolor")
    for size in THEME_SIZES:
        folder = os.path.join(theme, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, ICON_NAME + ".png"), size, size, raster(size))
    folder = os.path.join(theme, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    vector = VectorCanvas(ICON_SIZE)
    draw_icon(vector, ICON_SIZE)
    with open(os.path.join(folder, ICON_NAME + ".svg"), "w") as file:
        file.write(vector.svg())


if __name__ == "__main__":
    main()
