#!/usr/bin/env python3
"""Writes data/textures/ring_noise.png: 128x128 grey noise that tiles in both directions, the
grain the planet ring shader lays over the ring colours. Three octaves of smoothed value noise on
wrapping lattices, from a fixed seed, so the file is the same on every run."""
import math
import os
import random
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "textures", "ring_noise.png")
SIZE = 128
OCTAVES = ((8, 0.5), (16, 0.3), (32, 0.2))  # lattice cells across the image, weight


def lattice(cells, rng):
    return [[rng.random() for _ in range(cells)] for _ in range(cells)]


def smooth(t):
    return t * t * (3.0 - 2.0 * t)


def sample(grid, cells, x, y):
    fx, fy = x * cells / SIZE, y * cells / SIZE
    x0, y0 = int(math.floor(fx)), int(math.floor(fy))
    tx, ty = smooth(fx - x0), smooth(fy - y0)
    x0, y0 = x0 % cells, y0 % cells
    x1, y1 = (x0 + 1) % cells, (y0 + 1) % cells
    top = grid[y0][x0] * (1 - tx) + grid[y0][x1] * tx
    bottom = grid[y1][x0] * (1 - tx) + grid[y1][x1] * tx
    return top * (1 - ty) + bottom * ty


def png(width, height, rows):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


rng = random.Random(4609837)
grids = [(lattice(cells, rng), cells, weight) for cells, weight in OCTAVES]
rows = []
for y in range(SIZE):
    row = bytearray()
    for x in range(SIZE):
        v = sum(weight * sample(grid, cells, x, y) for grid, cells, weight in grids)
        g = max(0, min(255, int(round(v * 255))))
        row += bytes((g, g, g))
    rows.append(bytes(row))
with open(OUT, "wb") as f:
    f.write(png(SIZE, SIZE, rows))
