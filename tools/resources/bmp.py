"""Reading and writing the BMP files of the player: BITMAPINFOHEADER, bottom-up rows,
palettes for 4 and 8 bits, BI_RGB for 24 bits, BI_BITFIELDS with alpha for 32 bits."""

import struct

WHITE = (255, 255, 255)

_INFO_HEADER_SIZE = 40
_BI_RGB = 0
_BI_BITFIELDS = 3
_PIXELS_PER_METRE = 2835  # 72 dpi


def _row_stride(width, bits):
    return (width * bits + 31) // 32 * 4


def _headers(width, height, bits, compression, palette_bytes, pixel_bytes, extra=b""):
    offset = 14 + _INFO_HEADER_SIZE + len(extra) + len(palette_bytes)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixel_bytes), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", _INFO_HEADER_SIZE, width, height, 1, bits, compression,
                       len(pixel_bytes), _PIXELS_PER_METRE, _PIXELS_PER_METRE, 0, 0)
    return file_header + info + extra + palette_bytes + pixel_bytes


def write_indexed(path, width, height, indices, palette, bits):
    """indices: rows top to bottom of palette indices; palette: list of (r, g, b), at most 2**bits."""
    count = 1 << bits
    if len(palette) > count:
        raise ValueError(f"{path}: {len(palette)} colours do not fit in {bits} bits")
    entries = list(palette) + [(0, 0, 0)] * (count - len(palette))
    palette_bytes = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in entries)
    stride = _row_stride(width, bits)
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            index = indices[y][x]
            if bits == 8:
                row[x] = index
            elif bits == 4:
                row[x // 2] |= index << (4 if x % 2 == 0 else 0)
            else:
                raise ValueError("only 4 and 8 bits are indexed here")
        rows.append(bytes(row))
    with open(path, "wb") as file:
        file.write(_headers(width, height, bits, _BI_RGB, palette_bytes, b"".join(rows)))


def write_rgb(path, width, height, pixels):
    """pixels: rows top to bottom of (r, g, b); a 24-bit BI_RGB file."""
    stride = _row_stride(width, 24)
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            r, g, b = pixels[y][x]
            row[3 * x:3 * x + 3] = bytes((b, g, r))
        rows.append(bytes(row))
    with open(path, "wb") as file:
        file.write(_headers(width, height, 24, _BI_RGB, b"", b"".join(rows)))


def write_rgba(path, width, height, pixels):
    """pixels: rows top to bottom of (r, g, b, a), straight alpha; a 32-bit BI_BITFIELDS file
    whose masks are red, green and blue, with the alpha in the remaining top byte."""
    masks = struct.pack("<III", 0x00FF0000, 0x0000FF00, 0x000000FF)
    rows = []
    for y in range(height - 1, -1, -1):
        rows.append(b"".join(struct.pack("<BBBB", b, g, r, a) for r, g, b, a in pixels[y]))
    with open(path, "wb") as file:
        file.write(_headers(width, height, 32, _BI_BITFIELDS, b"", b"".join(rows), masks))


def quantize(pixels, limit):
    """An exact palette for pixels ((r, g, b) rows) when they have at most `limit` colours,
    else a median-cut one. Answers (indices, palette)."""
    colours = sorted({colour for row in pixels for colour in row})
    if len(colours) > limit:
        from PIL import Image
        flat = [colour for row in pixels for colour in row]
        strip = Image.new("RGB", (len(flat), 1))
        strip.putdata(flat)
        reduced = strip.quantize(colors=limit, method=Image.Quantize.MEDIANCUT,
                                 dither=Image.Dither.NONE)
        raw = reduced.getpalette()[:3 * limit]
        colours = sorted({tuple(raw[3 * i:3 * i + 3]) for i in set(reduced.getdata())})
    lookup = {}

    def nearest(colour):
        if colour not in lookup:
            lookup[colour] = min(range(len(colours)), key=lambda i: sum(
                (a - b) ** 2 for a, b in zip(colours[i], colour)))
        return lookup[colour]

    return [[nearest(colour) for colour in row] for row in pixels], colours


def read(path):
    """Answers (width, height, bits, rows of (r, g, b, a)) for the files written above."""
    with open(path, "rb") as file:
        data = file.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    top_down = height < 0
    height = abs(height)
    palette_at = 14 + header_size + (12 if compression == _BI_BITFIELDS and header_size == 40 else 0)
    stride = _row_stride(width, bits)
    rows = []
    for y in range(height):
        source = offset + (y if top_down else height - 1 - y) * stride
        row = []
        for x in range(width):
            if bits in (4, 8):
                if bits == 8:
                    index = data[source + x]
                else:
                    byte = data[source + x // 2]
                    index = byte >> 4 if x % 2 == 0 else byte & 15
                b, g, r, _ = struct.unpack_from("<BBBB", data, palette_at + 4 * index)
                row.append((r, g, b, 255))
            elif bits == 24:
                b, g, r = data[source + 3 * x:source + 3 * x + 3]
                row.append((r, g, b, 255))
            elif bits == 32:
                b, g, r, a = data[source + 4 * x:source + 4 * x + 4]
                row.append((r, g, b, a))
            else:
                raise ValueError(f"{path}: {bits} bits")
        rows.append(row)
    return width, height, bits, rows
