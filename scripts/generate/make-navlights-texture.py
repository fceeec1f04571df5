#!/usr/bin/env python3
"""Writes data/textures/navlights.png: a 64x64 atlas of four round glows, one per light colour
(red top left, green top right, white bottom left, yellow bottom right), as textures/NavLights.ini
names them."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "textures", "navlights.png")
SIZE = 64
CELLS = {(0, 0): (255, 40, 40), (1, 0): (40, 255, 60), (0, 1): (255, 255, 255), (1, 1): (255, 220, 40)}


def pixel(x, y):
    cell = (x * 2 // SIZE, y * 2 // SIZE)
    half = SIZE // 2
    cx, cy = cell[0] * half + half / 2 - 0.5, cell[1] * half + half / 2 - 0.5
    d = math.hypot(x - cx, y - cy) / (half / 2)
    a = max(0.0, 1.0 - d) ** 1.5
    r, g, b = CELLS[cell]
    return bytes((r, g, b, int(a * 255)))


def png(width, height, rows):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


rows = [b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE)]
with open(OUT, "wb") as f:
    f.write(png(SIZE, SIZE, rows))
