#!/usr/bin/env python3
"""Writes data/galaxy_dense.bmp, the star density map of the galaxy seen from above.

An 8-bit palettised BMP (grey palette; the index byte is the density 0-255), SIZE x SIZE pixels,
the image's top row first in the galaxy's +y direction. The disc fills the image: its centre is
the image centre and its rim the image edge. The density is a bright bulge, an exponential disc
and two logarithmic spiral arms, with a little deterministic grain. The home sector of the game
lies three quarters across and half-way down, on an arm.

Usage: make_galaxy_dense.py [--out FILE] [--size N]
"""

import argparse
import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def grain(x, y):
    # A small integer hash in [-1, 1): the same picture on every run and machine.
    h = (x * 374761393 + y * 668265263) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    return (h & 0xFFFF) / 32768.0 - 1.0


def density(u, v):
    """u, v in [-1, 1]: position in the disc, v up."""
    r = math.hypot(u, v)
    if r >= 1.0:
        return 0.0
    bulge = math.exp(-(r / 0.12) ** 2)
    disc = math.exp(-r / 0.5)
    theta = math.atan2(v, u)
    # Two arms r = a e^(b phi); the arm term peaks where the angle matches the arm's angle at r.
    pitch = 0.28
    phase = math.log(max(r, 1e-3)) / pitch
    # Turned so that an arm passes through the home sector at (0.5, 0).
    arms = 0.5 + 0.5 * math.cos(2.0 * (theta - phase - math.log(0.5) / -pitch))
    arms = arms ** 3
    rim = min(1.0, (1.0 - r) / 0.15)
    d = 0.55 * bulge + 0.7 * disc * (0.35 + 0.65 * arms)
    return max(0.0, min(1.0, d * 1.6 * rim))


def write_bmp(path, size):
    rows = []
    for row in range(size):  # top row first
        v = 1.0 - 2.0 * (row + 0.5) / size
        line = bytearray()
        for col in range(size):
            u = 2.0 * (col + 0.5) / size - 1.0
            d = density(u, v) * (1.0 + 0.06 * grain(col, row))
            line.append(max(0, min(255, int(d * 255.0))))
        rows.append(bytes(line))
    stride = (size + 3) & ~3
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    pixel_offset = 14 + 40 + len(palette)
    image_size = stride * size
    header = struct.pack("<2sIHHI", b"BM", pixel_offset + image_size, 0, 0, pixel_offset)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 8, 0, image_size, 2835, 2835, 256, 256)
    with open(path, "wb") as f:
        f.write(header + info + palette)
        for line in reversed(rows):  # BMP rows run bottom-up
            f.write(line + b"\0" * (stride - size))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(ROOT, "data", "galaxy_dense.bmp"))
    ap.add_argument("--size", type=int, default=256)
    args = ap.parse_args()
    write_bmp(args.out, args.size)


if __name__ == "__main__":
    main()
