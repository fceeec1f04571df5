#!/usr/bin/env python3
"""Writes the ships' textures, DXT5 with their mip chains:
  textures/heat_gradient.dds  the colour a hull glows with as it heats (u from cold to hot):
                              black, dark red, orange, yellow, white; 64 x 4 pixels
  textures/projectile_l.dds   a shot's side planes: white, bright along the middle (u = 0.5) and
                              fading to the edges (u = 0 and 1); 32 pixels square
  textures/beam_l.dds         a beam's side planes: as the shot's with a wider core
  textures/projectile_w.dds   a shot's glow squares: a round white glow; 32 pixels square
The shots are tinted by their colour when drawn, so their textures stay white and only the alpha
shapes them. Each DXT block holds one colour (the mean of its texels), which these smooth images
do not miss."""
import math
import os
import struct

TEXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "textures")


def rgb565(r, g, b):
    return ((r * 31 + 127) // 255) << 11 | ((g * 63 + 127) // 255) << 5 | ((b * 31 + 127) // 255)


def alpha_block(alphas):
    a0, a1 = max(alphas), min(alphas)
    if a0 == a1:
        return bytes((a0, a1)) + b"\0" * 6
    palette = [a0, a1] + [((8 - i) * a0 + (i - 1) * a1) // 7 for i in range(2, 8)]
    bits = 0
    for n, a in enumerate(alphas):
        index = min(range(8), key=lambda i: abs(palette[i] - a))
        bits |= index << (3 * n)
    return bytes((a0, a1)) + bits.to_bytes(6, "little")


def level(width, height, texel):
    out = bytearray()
    for by in range(0, max(height, 4), 4):
        for bx in range(0, max(width, 4), 4):
            px = [texel(min(bx + x, width - 1), min(by + y, height - 1), width, height) for y in range(4) for x in range(4)]
            out += alpha_block([p[3] for p in px])
            mean = [sum(p[i] for p in px) // 16 for i in range(3)]
            c = rgb565(*mean)
            out += struct.pack("<HHI", c, c, 0)
    return bytes(out)


def write(name, width, height, texel):
    levels = int(math.log2(max(width, height))) + 1
    data = b"".join(level(max(width >> i, 1), max(height >> i, 1), texel) for i in range(levels))
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000,
                         height, width, max(width // 4, 1) * max(height // 4, 1) * 16, 0, levels)
    header += b"\0" * 44
    header += struct.pack("<II4sIIIII", 32, 0x4, b"DXT5", 0, 0, 0, 0, 0)
    header += struct.pack("<IIIII", 0x1000 | 0x8 | 0x400000, 0, 0, 0, 0)
    path = os.path.join(TEXTURES, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(header + data)
    os.replace(tmp, path)


def heat(x, y, w, h):
    t = (x + 0.5) / w
    stops = [(0.0, (0, 0, 0)), (0.3, (110, 0, 0)), (0.55, (230, 90, 0)), (0.8, (255, 210, 40)), (1.0, (255, 255, 255))]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            f = (t - t0) / (t1 - t0)
            return tuple(int(round(a + (b - a) * f)) for a, b in zip(c0, c1)) + (255,)
    return (255, 255, 255, 255)


def streak(core):
    def texel(x, y, w, h):
        d = abs((x + 0.5) / w - 0.5) * 2.0  # 0 on the middle line, 1 at the edges
        a = 1.0 if d <= core else max(0.0, 1.0 - (d - core) / (1.0 - core)) ** 2
        return (255, 255, 255, int(round(255 * a)))
    return texel


def glow(x, y, w, h):
    r = math.hypot(x + 0.5 - w / 2, y + 0.5 - h / 2) / (w / 2)
    a = 1.0 if r <= 0.3 else max(0.0, 1.0 - (r - 0.3) / 0.7) ** 2
    return (255, 255, 255, int(round(255 * a)))


def main():
    write("heat_gradient.dds", 64, 4, heat)
    write("projectile_l.dds", 32, 32, streak(0.25))
    write("beam_l.dds", 32, 32, streak(0.4))
    write("projectile_w.dds", 32, 32, glow)


if __name__ == "__main__":
    main()
