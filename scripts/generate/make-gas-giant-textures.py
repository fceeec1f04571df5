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


# Key colours of each ramp at positions in [0, 1]; the ramp interpolates linearly between them.
# The bands alternate light zones and dark belts from one pole (0) to the other (1).
RAMPS = {
    "jupiterramp": [(0.00, (120, 96, 80)), (0.12, (196, 170, 140)), (0.22, (150, 104, 70)),
                    (0.32, (236, 222, 196)), (0.42, (170, 110, 72)), (0.50, (242, 232, 214)),
                    (0.58, (184, 120, 80)), (0.68, (230, 214, 186)), (0.78, (146, 100, 72)),
                    (0.88, (204, 180, 150)), (1.00, (116, 94, 80))],
    "saturnramp": [(0.00, (150, 136, 100)), (0.20, (214, 196, 150)), (0.35, (196, 172, 120)),
                   (0.50, (236, 222, 178)), (0.65, (204, 180, 128)), (0.80, (220, 204, 160)),
                   (1.00, (146, 134, 100))],
    "saturn2ramp": [(0.00, (120, 120, 112)), (0.20, (186, 180, 164)), (0.40, (150, 142, 126)),
                    (0.50, (214, 208, 192)), (0.60, (156, 146, 128)), (0.80, (190, 184, 168)),
                    (1.00, (118, 118, 110))],
    "neptuneramp": [(0.00, (30, 50, 120)), (0.20, (60, 100, 200)), (0.40, (40, 76, 170)),
                    (0.50, (90, 140, 230)), (0.60, (44, 80, 176)), (0.80, (64, 104, 204)),
                    (1.00, (28, 48, 116))],
    "neptune2ramp": [(0.00, (20, 30, 90)), (0.18, (50, 80, 170)), (0.34, (100, 150, 230)),
                     (0.50, (36, 64, 150)), (0.66, (110, 160, 236)), (0.82, (48, 78, 166)),
                     (1.00, (18, 28, 86))],
    "uranusramp": [(0.00, (110, 170, 180)), (0.25, (150, 210, 216)), (0.50, (176, 228, 232)),
                   (0.75, (148, 208, 214)), (1.00, (108, 168, 178))],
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
