#!/usr/bin/python3
"""Draws docs/resources.png, the sheet of the player's resources as they are committed: the
player on both bodies, every picture on both bodies at 1x and 4x, and the Tiko font at both
cell heights, 1x and 4x, on both LCD colours. Everything is read from resources/ (the text
through FreeType, as the player draws it), so the sheet shows what the program carries.

Run: /usr/bin/python3 tools/resources/make_sheet.py  (needs python3-pil)"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from PIL import Image, ImageDraw, ImageFont  # noqa: E402

import bmp  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(HERE, "..", "..", "resources")
OUTPUT = os.path.join(HERE, "..", "..", "docs", "resources.png")

CLASSIC_BODY = (247, 247, 247)
NIGHT_BODY = (22, 23, 29)
LCD_OFF = (198, 220, 202)
LCD_ON = (105, 223, 227)
SHEET = (60, 63, 70)
INK = (236, 236, 236)
MARGIN = 16
ZOOM = 4

SHELL_PICTURES = ["IDB_ROTARY", "IDB_BACK", "IDB_MENU", "IDB_PLAYPAUSE", "IDB_FORWARD"]
LCD_PICTURES = ["IDB_BATTERY", "IDB_PLAY", "IDB_PAUSE", "IDB_SHUFFLE", "IDB_RPTONE", "IDB_RPTALL",
                "IDB_VOLDOWN", "IDB_VOLUP"]
SAMPLES = ["Browse\t>", "Now Playing", "Shuffle  On", "3 of 12", "-2:53", "0:00",
           "\u00dcn\u00efc\u00f6d\u00e9 \u2013 \u201cquoted\u201d \u20ac"]
LIST_WIDTH = 151
LIST_MARGIN = 2  # the list pane's rows start this far in
TAB_STOP_QUARTERS = 71  # the list pane's tab stop, in quarters of the average letter width


def picture(name):
    """The committed picture with its white made transparent."""
    width, height, _, rows = bmp.read(os.path.join(RESOURCES, name + ".bmp"))
    image = Image.new("RGBA", (width, height))
    image.putdata([(r, g, b, 0 if (r, g, b) == bmp.WHITE else 255) for row in rows for r, g, b, _ in row])
    return image


def zoom(image, factor):
    return image.resize((image.width * factor, image.height * factor), Image.NEAREST)


def font(cell_height):
    return ImageFont.truetype(os.path.join(RESOURCES, "Tiko.ttf"), cell_height,
                              layout_engine=ImageFont.Layout.BASIC)


def tab_stop(face):
    """Where the list pane puts the ">" of an arrow row: at its usual stop when that falls in
    the room kept free at the right ("  >" wide), else one space in from the right edge."""
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    average = (sum(int(face.getlength(letter)) for letter in letters) + 26) // 52
    half_space = int(face.getlength(" ")) // 2
    lowest = LIST_WIDTH - int(face.getlength("  >")) + half_space
    highest = LIST_WIDTH - int(face.getlength(">")) - half_space
    quarters = TAB_STOP_QUARTERS
    if not lowest <= quarters * average // 4 <= highest:
        quarters = ((LIST_WIDTH - int(face.getlength(" >"))) * 4 + average // 2) // average
    return quarters * average // 4


def text(line, cell_height, colour, background, width=None):
    """One line in whole pixels (the strikes are bitmaps), tabs at the list pane's stop."""
    face = font(cell_height)
    parts = line.split("\t")
    stop = tab_stop(face)
    x = 0
    for index, part in enumerate(parts):
        if index:
            x = max(stop, x)
        x += int(face.getlength(part))
    image = Image.new("RGB", (max(width or 0, x, 1), cell_height), background)
    draw = ImageDraw.Draw(image)
    draw.fontmode = "1"
    x = 0
    for index, part in enumerate(parts):
        if index:
            x = max(stop, x)
        draw.text((x, 0), part, font=face, fill=colour, anchor="la")
        x += int(face.getlength(part))
    return image


def label(line, background=SHEET):
    return zoom(text(line, 15, INK, background), 2)


def row(images, gap, background):
    width = sum(image.width for image in images) + gap * (len(images) - 1)
    height = max(image.height for image in images)
    strip = Image.new("RGB", (width, height), background)
    x = 0
    for image in images:
        strip.paste(image, (x, height - image.height), image if image.mode == "RGBA" else None)
        x += image.width + gap
    return strip


def column(images, gap, background):
    width = max(image.width for image in images)
    height = sum(image.height for image in images) + gap * (len(images) - 1)
    stack = Image.new("RGB", (width, height), background)
    y = 0
    for image in images:
        stack.paste(image, (0, y), image if image.mode == "RGBA" else None)
        y += image.height + gap
    return stack


def padded(image, background, padding=MARGIN):
    frame = Image.new("RGB", (image.width + 2 * padding, image.height + 2 * padding), background)
    frame.paste(image, (padding, padding), image if image.mode == "RGBA" else None)
    return frame


def player(suffix, body, lcd):
    """The player as the program lays it out: a menu on the LCD, the wheel and buttons."""
    screen = Image.new("RGB", (240, 320), body)
    border = picture("IDB_BORDER")
    screen.paste(border, (36, 4), border)
    draw = ImageDraw.Draw(screen)
    draw.rectangle((40, 8, 199, 135), fill=lcd)
    title = text("Ravu", 15, (0, 0, 0), lcd)
    screen.paste(title, (40 + (160 - title.width) // 2, 10))
    play = picture("IDB_PLAY")
    screen.paste(play, (50, 12), play)
    battery = picture("IDB_BATTERY")
    screen.paste(battery, (178, 12), battery)
    draw.rectangle((180, 14, 190, 19), fill=(0, 0, 0))
    draw.line((40, 27, 199, 27), fill=(0, 0, 0))
    for index, entry in enumerate(["Browse\t>", "Settings\t>", "Backlight", "Hide", "Sleep"]):
        selected = index == 0
        foreground, background = ((255, 255, 255), (0, 0, 0)) if selected else ((0, 0, 0), lcd)
        draw.rectangle((40, 28 + 18 * index, 190, 45 + 18 * index), fill=background)
        screen.paste(text(entry, 15, foreground, background, LIST_WIDTH - LIST_MARGIN), (40 + LIST_MARGIN, 29 + 18 * index))
    draw.rectangle((191, 27, 199, 135), outline=(0, 0, 0), fill=lcd)
    draw.rectangle((192, 28, 196, 135), fill=(0, 0, 0))
    for name, place in [("IDB_ROTARY", (60, 150)), ("IDB_BACK", (22, 275)), ("IDB_MENU", (74, 275)),
                        ("IDB_PLAYPAUSE", (126, 275)), ("IDB_FORWARD", (178, 275))]:
        image = picture(name + suffix)
        screen.paste(image, place, image)
    return screen


def pictures_on(body):
    """Every picture on one body: a line at 1x, then the same at 4x."""
    groups = [[picture(name) for name in SHELL_PICTURES],
              [picture(name + "NGT") for name in SHELL_PICTURES],
              [picture("IDB_BORDER")] + [picture(name) for name in LCD_PICTURES]]
    actual = row([row(group, 8, body) for group in groups], 24, body)
    big = [row([zoom(image, ZOOM) for image in groups[0]], 16, body),
           row([zoom(image, ZOOM) for image in groups[1]], 16, body),
           row([zoom(groups[2][0], ZOOM), column([row([zoom(image, ZOOM) for image in groups[2][1:5]], 16, body),
                                                  row([zoom(image, ZOOM) for image in groups[2][5:]], 16, body)],
                                                 16, body)], 16, body)]
    return padded(column([actual] + big, 24, body), body)


def symbols_on_lcd():
    """The LCD's own symbols where they are meant to stand, on both backlight colours."""
    panels = []
    for lcd in (LCD_OFF, LCD_ON):
        symbols = [picture(name) for name in LCD_PICTURES]
        panels.append(padded(column([row(symbols, 8, lcd), row([zoom(image, ZOOM) for image in symbols], 16, lcd)],
                                    16, lcd), lcd))
    return row(panels, 16, SHEET)


def character_set():
    codes = list(range(0x20, 0x7F)) + list(range(0xA0, 0x100))
    codes += sorted(ord(bytes([byte]).decode("cp1252")) for byte in range(0x80, 0xA0)
                    if byte not in (0x81, 0x85, 0x8D, 0x8F, 0x90, 0x9D))
    characters = "".join(chr(code) for code in codes)
    return [characters[i:i + 32] for i in range(0, len(characters), 32)]


def font_panel(cell_height):
    """The samples and the character set at 1x on both LCD colours, then at 4x."""
    lines = SAMPLES + [""] + character_set()
    actual = [padded(column([text(line or " ", cell_height, (0, 0, 0), lcd) for line in lines], 3, lcd), lcd, 8)
              for lcd in (LCD_OFF, LCD_ON)]
    big = column([zoom(text(line, cell_height, (0, 0, 0), LCD_OFF), ZOOM) for line in lines if line], 8, LCD_OFF)
    return padded(column([row(actual, 16, LCD_OFF), big], 24, LCD_OFF), LCD_OFF)


def main():
    sections = [
        label("Ravu: the resources"),
        row([padded(player("", CLASSIC_BODY, LCD_OFF), CLASSIC_BODY), padded(player("NGT", NIGHT_BODY, LCD_ON), NIGHT_BODY),
             padded(zoom(player("", CLASSIC_BODY, LCD_ON), 2), CLASSIC_BODY),
             padded(zoom(player("NGT", NIGHT_BODY, LCD_OFF), 2), NIGHT_BODY)], 16, SHEET),
        label("Every picture on the Classic body, 1x and 4x (Classic, Night, the LCD's own)"),
        pictures_on(CLASSIC_BODY),
        label("Every picture on the Night body, 1x and 4x"),
        pictures_on(NIGHT_BODY),
        label("The LCD's symbols on both backlight colours, 1x and 4x"),
        symbols_on_lcd(),
    ]
    for cell_height in (15, 12):
        sections.append(label(f"Tiko, cell height {cell_height}: 1x with the backlight off and on, then 4x"))
        sections.append(font_panel(cell_height))
    sheet = padded(column(sections, 16, SHEET), SHEET)
    os.makedirs(os.path.dirname(OUTPUT), exist_ok=True)
    sheet.save(OUTPUT, optimize=True)


if __name__ == "__main__":
    main()
