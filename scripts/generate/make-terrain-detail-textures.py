#!/usr/bin/env python3
"""Writes the two detail textures of planet surfaces:
  data/textures/high.dds   fine grain, seen close to the ground
  data/textures/low.dds    broad blotches, seen from higher up
Both are grey noise centred on mid-grey that tiles seamlessly (the surface repeats them), 64 x 64
DXT1 with a full mipmap chain. Run from the checkout's root."""

import math
import os
import random
import struct

SIZE = 64


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def tiling_noise(size, cells, octaves, seed):
    """Value noise on a lattice that wraps at the texture's edge, summed over octaves; 0..1."""
    rng = random.Random(seed)
    img = [[0.0] * size for _ in range(size)]
    amplitude, total = 1.0, 0.0
    for octave in range(octaves):
        n = cells << octave
        lattice = [[rng.random() for _ in range(n)] for _ in range(n)]
        for y in range(size):
            fy = y * n / size
            y0 = int(fy)
            ty = fy - y0
            ty = ty * ty * (3 - 2 * ty)
            for x in range(size):
                fx = x * n / size
                x0 = int(fx)
                tx = fx - x0
                tx = tx * tx * (3 - 2 * tx)
                a = lattice[y0 % n][x0 % n]
                b = lattice[y0 % n][(x0 + 1) % n]
                c = lattice[(y0 + 1) % n][x0 % n]
                d = lattice[(y0 + 1) % n][(x0 + 1) % n]
                top = a + (b - a) * tx
                bottom = c + (d - c) * tx
                img[y][x] += amplitude * (top + (bottom - top) * ty)
        total += amplitude
        amplitude *= 0.5
    return [[v / total for v in row] for row in img]


def to_grey(img, contrast):
    out = []
    for row in img:
        out.append([])
        for v in row:
            g = int(max(0, min(255, round(128 + (v - 0.5) * contrast * 255))))
            out[-1].append((g, g, g))
    return out


def to565(c):
    return ((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3)


def from565(v):
    r, g, b = (v >> 11) & 31, (v >> 5) & 63, v & 31
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


def dxt1_block(pixels):
    """Four-colour mode between the darkest and the brightest of the 16 pixels."""
    lum = [p[0] * 3 + p[1] * 6 + p[2] for p in pixels]
    c0, c1 = to565(pixels[lum.index(max(lum))]), to565(pixels[lum.index(min(lum))])
    if c0 < c1:
        c0, c1 = c1, c0
    if c0 == c1:
        return struct.pack("<HHI", c0, c1, 0)
    p0, p1 = from565(c0), from565(c1)
    palette = [p0, p1,
               tuple((2 * a + b) // 3 for a, b in zip(p0, p1)),
               tuple((a + 2 * b) // 3 for a, b in zip(p0, p1))]
    bits = 0
    for i, p in enumerate(pixels):
        best = min(range(4), key=lambda k: sum((p[j] - palette[k][j]) ** 2 for j in range(3)))
        bits |= best << (2 * i)
    return struct.pack("<HHI", c0, c1, bits)


def encode(img, size):
    out = bytearray()
    for by in range(0, size, 4):
        for bx in range(0, size, 4):
            block = [img[min(by + y, size - 1)][min(bx + x, size - 1)] for y in range(4) for x in range(4)]
            out += dxt1_block(block)
    return bytes(out)


def half(img, size):
    n = size // 2
    return [[tuple(sum(img[2 * y + dy][2 * x + dx][c] for dy in (0, 1) for dx in (0, 1)) // 4 for c in range(3))
             for x in range(n)] for y in range(n)]


def dds_2d(path, img):
    levels = int(math.log2(SIZE)) + 1
    data = bytearray()
    size = SIZE
    for _ in range(levels):
        data += encode(img, size)
        if size > 1:
            img = half(img, size)
            size //= 2
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000,
                         SIZE, SIZE, (SIZE // 4) * (SIZE // 4) * 8, 0, levels)
    header += b"\0" * 44
    header += struct.pack("<II4sIIIII", 32, 0x4, b"DXT1", 0, 0, 0, 0, 0)
    header += struct.pack("<IIIII", 0x1000 | 0x8 | 0x400000, 0, 0, 0, 0)
    write_atomic(path, header + bytes(data))


def main():
    tex_dir = os.path.join("data", "textures")
    os.makedirs(tex_dir, exist_ok=True)
    dds_2d(os.path.join(tex_dir, "high.dds"), to_grey(tiling_noise(SIZE, 8, 3, 0x5eed01), 1.4))
    dds_2d(os.path.join(tex_dir, "low.dds"), to_grey(tiling_noise(SIZE, 2, 4, 0x5eed02), 1.2))


if __name__ == "__main__":
    main()
