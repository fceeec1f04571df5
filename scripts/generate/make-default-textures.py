#!/usr/bin/env python3
"""Writes the small fallback textures of data/textures: unknown.png (a magenta and black
checkerboard shown for missing images), white.png and transparent.png (plain fills that
materials without a texture of their own bind). Run from the checkout's root."""

import os
import struct
import zlib


def png(path, width, height, rows, colour_type):
    """rows: one bytes object per row, already in the colour type's layout."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9))
    data += chunk(b"IEND", b"")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    out = os.path.join("data", "textures")
    os.makedirs(out, exist_ok=True)
    size, square = 64, 8
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            on = ((x // square) + (y // square)) % 2 == 0
            row += b"\xff\x00\xff" if on else b"\x00\x00\x00"
        rows.append(bytes(row))
    png(os.path.join(out, "unknown.png"), size, size, rows, 2)  # RGB
    png(os.path.join(out, "white.png"), 4, 4, [b"\xff" * 16] * 4, 6)  # RGBA
    png(os.path.join(out, "transparent.png"), 4, 4, [b"\x00" * 16] * 4, 6)


if __name__ == "__main__":
    main()
