#!/bin/sh
# Makes every file of resources/ and docs/resources.png again from the scripts beside this one.
# Needs the Debian packages python3-numpy, python3-pil and fontforge.
set -e
here=$(dirname "$0")
for script in make_skin.py make_lcd.py make_icon.py make_click.py make_font.py make_sheet.py; do
    /usr/bin/python3 "$here/$script"
done
