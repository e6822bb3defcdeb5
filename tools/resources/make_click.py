#!/usr/bin/python3
"""Writes resources/CLICK.wav, the tick of the wheel and buttons: 57 samples of 8-bit mono
PCM at 11025 Hz. A real click wheel gives a dry, soft tick: a small knock that rings for well
under a millisecond, with a lower body under it, and silence at the end so that quick
repeats never run together into a buzz.

Run: /usr/bin/python3 tools/resources/make_click.py"""

import math
import os
import struct

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")

RATE = 11025
SAMPLES = 57
SILENCE = 128
PEAK = 70  # of 127: audible over music, never harsh

# (frequency in Hz, decay time in samples, weight)
PARTIALS = [(2900.0, 5.0, 0.55), (1450.0, 9.0, 0.35), (620.0, 16.0, 0.25)]


def tick():
    samples = []
    for n in range(SAMPLES):
        value = sum(weight * math.exp(-n / decay) * math.sin(2 * math.pi * frequency * n / RATE + 0.6)
                    for frequency, decay, weight in PARTIALS)
        # A soft onset over the first two samples keeps the knock from snapping.
        value *= min(1.0, (n + 1) / 3)
        # Fade the tail to exact silence over the last fifteen samples.
        remaining = SAMPLES - 1 - n
        if remaining < 15:
            value *= 0.5 - 0.5 * math.cos(math.pi * remaining / 15)
        samples.append(value)
    scale = PEAK / max(abs(value) for value in samples)
    return bytes(max(0, min(255, SILENCE + round(value * scale))) for value in samples)


def wave_file(samples):
    """A RIFF WAVE file of 8-bit mono PCM; the odd-sized data chunk gets its pad byte."""
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE, 1, 8)
    pad = b"\0" * (len(samples) % 2)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples + pad
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def main():
    os.makedirs(RESOURCES, exist_ok=True)
    with open(os.path.join(RESOURCES, "CLICK.wav"), "wb") as file:
        file.write(wave_file(tick()))


if __name__ == "__main__":
    main()
