#!/usr/bin/env python3
"""Draws the Tolvaren mark as an RGB PNG: an accent ring around a "T" on the page's
dark background, anti-aliased by signed distances.

  draw_icon.py <size> <output.png>
"""

import math
import struct
import sys
import zlib

BACKGROUND = (0x0C, 0x0C, 0x0C)
ACCENT = (0xC8, 0xE0, 0xBF)


def rounded_box(px, py, cx, cy, hw, hh, r):
    """Signed distance from (px, py) to a box centred on (cx, cy) with rounded corners."""
    qx = abs(px - cx) - hw + r
    qy = abs(py - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def mark_distance(x, y):
    """Signed distance to the mark, in units of the image's side."""
    ring = abs(math.hypot(x - 0.5, y - 0.5) - 0.34) - 0.03
    bar = rounded_box(x, y, 0.5, 0.385, 0.165, 0.045, 0.02)
    stem = rounded_box(x, y, 0.5, 0.51, 0.045, 0.17, 0.02)
    return min(ring, bar, stem)


def png_chunk(kind, data):
    chunk = kind + data
    return struct.pack(">I", len(data)) + chunk + struct.pack(">I", zlib.crc32(chunk) & 0xFFFFFFFF)


def draw(size):
    rows = []
    for j in range(size):
        row = bytearray([0])  # Filter type None.
        y = (j + 0.5) / size
        for i in range(size):
            x = (i + 0.5) / size
            coverage = min(max(0.5 - mark_distance(x, y) * size, 0.0), 1.0)
            row.extend(round(b + (a - b) * coverage) for a, b in zip(ACCENT, BACKGROUND))
        rows.append(bytes(row))
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)  # 8-bit RGB, not interlaced.
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + png_chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: draw_icon.py <size> <output.png>")
    with open(sys.argv[2], "wb") as f:
        f.write(draw(int(sys.argv[1])))


if __name__ == "__main__":
    main()
