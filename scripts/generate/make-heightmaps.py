#!/usr/bin/env python3
"""Writes the sample height maps of data/heightmaps, one per file layout a body's height-map type
names (all numbers little-endian, samples row by row, row 0 at the north pole, column c at the
longitude 2 pi c / (width - 1) measured as the terrain sampler measures it):

  plain-islands.hmap   type 0: u16 width, u16 rows, then signed 16-bit heights in metres
  scaled-ridges.hmap   type 1: u16 rows, u16 width, f64 scale, f64 offset, then unsigned 16-bit
                       samples; metres = sample x scale + offset

Heights are smooth functions of the direction, so both poles and the seam at longitude 0 agree
from every column. Run from the checkout's root."""

import math
import os
import struct

WIDTH = 64
ROWS = 33


def direction(row, col):
    t = math.pi * row / (ROWS - 1)
    a = 2.0 * math.pi * col / (WIDTH - 1) - math.pi
    return math.sin(a) * math.sin(t), math.cos(t), math.cos(a) * math.sin(t)


def islands(x, y, z):
    """Sea floor down to about -1500 m with a few islands up to about 2500 m."""
    v = math.sin(3.0 * x + 1.0) * math.cos(2.0 * z) + 0.6 * math.sin(5.0 * y + 2.0 * x)
    return int(round(1400.0 * v + 300.0))


def ridges(x, y, z):
    """Mountain ridges up to about 6000 m above plains at about 200 m."""
    r = 1.0 - abs(math.sin(4.0 * x + 2.0 * y) * math.cos(3.0 * z - y))
    return 200.0 + 5800.0 * r ** 3


def main():
    out = os.path.join("data", "heightmaps")
    os.makedirs(out, exist_ok=True)

    plain = bytearray(struct.pack("<HH", WIDTH, ROWS))
    for row in range(ROWS):
        for col in range(WIDTH):
            plain += struct.pack("<h", islands(*direction(row, col)))
    with open(os.path.join(out, "plain-islands.hmap"), "wb") as f:
        f.write(plain)

    scale, offset = 0.25, -100.0
    scaled = bytearray(struct.pack("<HHdd", ROWS, WIDTH, scale, offset))
    for row in range(ROWS):
        for col in range(WIDTH):
            metres = ridges(*direction(row, col))
            scaled += struct.pack("<H", int(round((metres - offset) / scale)))
    with open(os.path.join(out, "scaled-ridges.hmap"), "wb") as f:
        f.write(scaled)


if __name__ == "__main__":
    main()
