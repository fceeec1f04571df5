#!/usr/bin/env python3
"""Writes data/textures/planet_billboard.dds: the sprite of far planets and stars, a white disc
with a soft glow, 32 pixels square, DXT5 with its mip chain. The camera tints it with
the body's colour, so the texture itself stays white and only its alpha shapes the disc."""
import math
import os
import struct

SIZE = 32
PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "textures",
                    "planet_billboard.dds")


def texel(x, y, size):
    r = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / (size / 2)
    core = 1.0 if r <= 0.45 else max(0.0, 1.0 - (r - 0.45) / 0.55) ** 2
    return bytes((255, 255, 255, int(round(255 * core))))


def alpha_block(alphas):
    a0, a1 = max(alphas), min(alphas)
    if a0 == a1:
        return bytes((a0, a1)) + b"\0" * 6
    # a0 > a1: eight levels, index 0 = a0, 1 = a1, 2..7 between them
    palette = [a0, a1] + [((8 - i) * a0 + (i - 1) * a1) // 7 for i in range(2, 8)]
    bits = 0
    for n, a in enumerate(alphas):
        index = min(range(8), key=lambda i: abs(palette[i] - a))
        bits |= index << (3 * n)
    return bytes((a0, a1)) + bits.to_bytes(6, "little")


def level(size):
    """One mip level as DXT5 blocks; levels under 4 pixels repeat their texels into the block."""
    img = [[texel(x, y, size)[3] for x in range(size)] for y in range(size)]
    out = bytearray()
    for by in range(0, max(size, 4), 4):
        for bx in range(0, max(size, 4), 4):
            alphas = [img[min(by + y, size - 1)][min(bx + x, size - 1)] for y in range(4) for x in range(4)]
            out += alpha_block(alphas)
            out += struct.pack("<HHI", 0xFFFF, 0xFFFF, 0)  # white, every index colour 0
    return bytes(out)


def main():
    levels = int(math.log2(SIZE)) + 1
    data = b"".join(level(SIZE >> i) for i in range(levels))
    # DDSD_CAPS | HEIGHT | WIDTH | PIXELFORMAT | MIPMAPCOUNT | LINEARSIZE
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000,
                         SIZE, SIZE, (SIZE // 4) * (SIZE // 4) * 16, 0, levels)
    header += b"\0" * 44
    header += struct.pack("<II4sIIIII", 32, 0x4, b"DXT5", 0, 0, 0, 0, 0)
    # DDSCAPS_TEXTURE | DDSCAPS_COMPLEX | DDSCAPS_MIPMAP
    header += struct.pack("<IIIII", 0x1000 | 0x8 | 0x400000, 0, 0, 0, 0)
    os.makedirs(os.path.dirname(PATH), exist_ok=True)
    tmp = PATH + ".tmp"
    with open(tmp, "wb") as f:
        f.write(header + data)
    os.replace(tmp, PATH)


if __name__ == "__main__":
    main()
