#!/usr/bin/env python3
"""Writes the images the gas-giant colour shader ("gen_gas_giant_colour") reads:

- data/textures/permTexture.png: 256x1, a fixed permutation of 0..255 in every channel (the
  noise's lattice hash; read with nearest filtering, so each texel is one entry);
- data/textures/gradTexture.png: 256x1, gradient directions for the lattice points, each
  component mapped from [-1, 1] to [0, 255]: the twelve cube-edge directions repeated;
- data/textures/gasgiants/<kind>ramp.png: 256x1 colour ramps, one per gas-giant kind, which the
  shader indexes by latitude band plus turbulence.

Everything comes from fixed numbers, so running it again gives the same files."""
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "textures")
WIDTH = 256


def png(width, height, rows):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(path, texels):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png(len(texels), 1, [b"".join(bytes(t) for t in texels)]))


def permutation():
    # A Fisher-Yates shuffle driven by a 32-bit linear congruential generator with a fixed seed.
    values = list(range(WIDTH))
    state = 0x2545F491
    for i in range(WIDTH - 1, 0, -1):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        j = (state >> 8) % (i + 1)
        values[i], values[j] = values[j], values[i]
    return values


GRADIENTS = [(1, 1, 0), (-1, 1, 0), (1, -1, 0), (-1, -1, 0),
             (1, 0, 1), (-1, 0, 1), (1, 0, -1), (-1, 0, -1),
             (0, 1, 1), (0, -1, 1), (0, 1, -1), (0, -1, -1)]


def byte(component):
    return int(round((component + 1.0) * 127.5))


def banded(pole, zone, belt, equator, count):
    """Keys of a ramp of count alternating light zones and dark belts between dark poles, the
    bands brightening towards the equator: a gas giant seen whole shows every one of them."""
    keys = [(0.0, pole)]
    for i in range(1, count):
        t = i / count
        near = 1.0 - abs(t - 0.5) * 2.0
        colour = zone if i % 2 else belt
        keys.append((t, tuple(int(round(c + (e - c) * 0.35 * near)) for c, e in zip(colour, equator))))
    keys.append((1.0, pole))
    return keys


# Key colours of each ramp at positions in [0, 1]; the ramp interpolates linearly between them.
# The bands alternate light zones and dark belts from one pole (0) to the other (1). The shader
# reads the ramp by latitude, so each band of the ramp is a band of the planet; a ramp of a few
# faint steps leaves a flat disc.
RAMPS = {
    "jupiterramp": [(0.00, (120, 96, 80)), (0.12, (196, 170, 140)), (0.22, (150, 104, 70)),
                    (0.32, (236, 222, 196)), (0.42, (170, 110, 72)), (0.50, (242, 232, 214)),
                    (0.58, (184, 120, 80)), (0.68, (230, 214, 186)), (0.78, (146, 100, 72)),
                    (0.88, (204, 180, 150)), (1.00, (116, 94, 80))],
    "saturnramp": banded((140, 126, 92), (232, 212, 164), (168, 142, 96), (244, 230, 190), 14),
    "saturn2ramp": banded((110, 110, 102), (206, 200, 184), (132, 124, 108), (222, 216, 200), 12),
    "neptuneramp": banded((26, 44, 110), (84, 132, 226), (34, 64, 156), (104, 152, 236), 12),
    "neptune2ramp": banded((18, 28, 86), (104, 154, 234), (36, 62, 148), (120, 170, 240), 10),
    "uranusramp": banded((104, 162, 172), (170, 226, 232), (128, 186, 196), (184, 236, 240), 10),
}


def ramp(keys):
    texels = []
    for i in range(WIDTH):
        t = i / (WIDTH - 1)
        for (t0, c0), (t1, c1) in zip(keys, keys[1:]):
            if t0 <= t <= t1:
                f = (t - t0) / (t1 - t0)
                texels.append(tuple(int(round(a + (b - a) * f)) for a, b in zip(c0, c1)) + (255,))
                break
    return texels


write(os.path.join(ROOT, "permTexture.png"), [(v, v, v, 255) for v in permutation()])
write(os.path.join(ROOT, "gradTexture.png"),
      [tuple(byte(c) for c in GRADIENTS[i % len(GRADIENTS)]) + (255,) for i in range(WIDTH)])
for name, keys in RAMPS.items():
    write(os.path.join(ROOT, "gasgiants", name + ".png"), ramp(keys))
