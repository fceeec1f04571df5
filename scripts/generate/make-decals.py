#!/usr/bin/env python3
"""Writes the ship decals in data/textures/decals/: "kestrix" (white with a blue square),
"stripe" (red and yellow bands), and the makers' marks their ships wear: "Orvalline Yards" (a teal
chevron on pale grey) and "Tarrow Works" (a dark red diamond on sand), 16 x 16 DXT1 images with their full mipmap chain. Every 4 x 4
block is one colour, so the encoding is exact."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "textures", "decals")


def rgb565(c):
    r, g, b = c
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)


def level(blocks):
    """DXT1 data of a grid of solid blocks (rows of colours): both end colours equal, index 0."""
    out = b""
    for row in blocks:
        for c in row:
            v = rgb565(c)
            out += struct.pack("<HHI", v, v, 0)
    return out


def average(cs):
    return tuple(sum(c[i] for c in cs) // len(cs) for i in range(3))


def dds(path, blocks):
    levels = [level(blocks)]
    grid = blocks
    size = 16
    while size > 1:
        size //= 2
        if len(grid) > 1:
            grid = [[average([grid[2 * y][2 * x], grid[2 * y][2 * x + 1], grid[2 * y + 1][2 * x], grid[2 * y + 1][2 * x + 1]])
                     for x in range(len(grid[0]) // 2)] for y in range(len(grid) // 2)]
        levels.append(level(grid))
    header = struct.pack("<4sIIIIIII44x", b"DDS ", 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000, 16, 16,
                         len(levels[0]), 0, len(levels))
    pixel_format = struct.pack("<II4sIIIII", 32, 0x4, b"DXT1", 0, 0, 0, 0, 0)
    caps = struct.pack("<IIIII", 0x1000 | 0x8 | 0x400000, 0, 0, 0, 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + pixel_format + caps + b"".join(levels))


if __name__ == "__main__":
    white, blue, red, yellow = (255, 255, 255), (30, 60, 220), (220, 30, 30), (250, 220, 40)
    dds(os.path.join(ROOT, "kestrix.dds"), [[white, white, white, white], [white, blue, blue, white],
                                            [white, blue, blue, white], [white, white, white, white]])
    dds(os.path.join(ROOT, "stripe.dds"), [[red] * 4, [yellow] * 4, [red] * 4, [yellow] * 4])
    grey, teal = (215, 218, 222), (20, 130, 140)
    dds(os.path.join(ROOT, "Orvalline Yards.dds"), [[teal, grey, grey, teal], [grey, teal, teal, grey],
                                                    [grey, grey, grey, grey], [teal, teal, teal, teal]])
    sand, maroon = (222, 200, 150), (120, 24, 30)
    dds(os.path.join(ROOT, "Tarrow Works.dds"), [[sand, maroon, maroon, sand], [maroon, sand, sand, maroon],
                                                 [maroon, sand, sand, maroon], [sand, maroon, maroon, sand]])
