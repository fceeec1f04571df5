#!/usr/bin/env python3
"""Writes the textures of the background behind 3-D views:
  data/textures/skybox/ub0.dds      the sky cube map: deep blue-black with faint violet haze
  data/textures/skybox/skybox.dds   the fallback cube map, used when no "ub" cube map exists
  data/textures/star_point.png      a round soft white dot that shapes each background star
The cube maps are DXT1 with six faces (+X, -X, +Y, -Y, +Z, -Z) and a full mipmap chain.
Run from the checkout's root."""

import math
import os
import struct
import zlib

SIZE = 32


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def face_dir(face, x, y, size):
    s = 2.0 * (x + 0.5) / size - 1.0
    t = 2.0 * (y + 0.5) / size - 1.0
    d = [(1.0, -t, -s), (-1.0, -t, s), (s, 1.0, t), (s, -1.0, -t), (s, -t, 1.0), (-s, -t, -1.0)][face]
    n = math.sqrt(d[0] ** 2 + d[1] ** 2 + d[2] ** 2)
    return (d[0] / n, d[1] / n, d[2] / n)


def haze(d):
    """A smooth, cheap pattern of soft clouds over the sphere, in [0, 1]."""
    v = 0.0
    for k, (a, b, c) in enumerate([(3.1, 1.7, 2.3), (5.3, 4.1, 3.7), (9.7, 7.3, 8.9)]):
        v += (math.sin(a * d[0] + b * d[1] * d[2] + k) * math.cos(c * d[2] - a * d[1])) / (k + 1)
    return max(0.0, min(1.0, 0.5 + 0.4 * v))


def sky(d, tint):
    h = haze(d) ** 2
    band = math.exp(-8.0 * d[1] * d[1])  # a little brighter along the galaxy's plane
    r = 10 + 40 * h * tint[0] + 14 * band
    g = 12 + 22 * h * tint[1] + 14 * band
    b = 30 + 60 * h * tint[2] + 20 * band
    return (int(min(255, r)), int(min(255, g)), int(min(255, b)))


def to565(c):
    return ((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3)


def from565(v):
    r, g, b = (v >> 11) & 31, (v >> 5) & 63, v & 31
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


def dxt1_block(pixels):
    """pixels: 16 (r, g, b) tuples, row by row. Four-colour mode between the darkest and the
    brightest pixel."""
    lum = [p[0] * 3 + p[1] * 6 + p[2] for p in pixels]
    hi = pixels[lum.index(max(lum))]
    lo = pixels[lum.index(min(lum))]
    c0, c1 = to565(hi), to565(lo)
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
            block = []
            for y in range(4):
                for x in range(4):
                    block.append(img[min(by + y, size - 1)][min(bx + x, size - 1)])
            out += dxt1_block(block)
    return bytes(out)


def half(img, size):
    n = size // 2
    return [[tuple(sum(img[2 * y + dy][2 * x + dx][c] for dy in (0, 1) for dx in (0, 1)) // 4 for c in range(3))
             for x in range(n)] for y in range(n)]


def cube_dds(path, tint):
    levels = int(math.log2(SIZE)) + 1
    data = bytearray()
    for face in range(6):
        img = [[sky(face_dir(face, x, y, SIZE), tint) for x in range(SIZE)] for y in range(SIZE)]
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
    header += struct.pack("<IIIII", 0x1000 | 0x8 | 0x400000, 0x200 | 0xFC00, 0, 0, 0)
    write_atomic(path, header + bytes(data))


def png(path, size, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    write_atomic(path, data)


def star_point(path):
    size = 16
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / (size / 2)
            a = max(0.0, 1.0 - r) ** 1.5
            row += bytes((255, 255, 255, int(round(255 * min(1.0, a * 1.6)))))
        rows.append(bytes(row))
    png(path, size, rows)


def main():
    sky_dir = os.path.join("data", "textures", "skybox")
    os.makedirs(sky_dir, exist_ok=True)
    cube_dds(os.path.join(sky_dir, "ub0.dds"), (1.0, 0.6, 1.0))
    cube_dds(os.path.join(sky_dir, "skybox.dds"), (0.6, 0.8, 1.0))
    star_point(os.path.join("data", "textures", "star_point.png"))


if __name__ == "__main__":
    main()
