#!/usr/bin/env python3
"""Writes the face generator's part images under data/facegen: a background, one species with two
races, and for each race heads, eyes, noses, mouths and hairstyles; clothes, armour and accessories
for the species. Plain flat shapes in distinct colours on transparent ground, so that a composed
portrait shows which layers it holds. Run from the checkout's root."""

import os
import struct
import zlib

W, H = 295, 285


def png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


CLEAR = (0, 0, 0, 0)


def ellipses(shapes):
    """shapes: list of (cx, cy, rx, ry, colour); the last one that covers a pixel wins."""
    def pixel(x, y):
        out = CLEAR
        for cx, cy, rx, ry, colour in shapes:
            if ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1.0:
                out = colour
        return out
    return pixel


def main():
    root = os.path.join("data", "facegen")
    png(os.path.join(root, "backgrounds", "general.png"), W, H,
        lambda x, y: (20, 30, 40 + y * 60 // H, 255))

    species = os.path.join(root, "species_0_human")
    skins = [(230, 190, 160, 255), (150, 105, 75, 255)]
    for race, skin in enumerate(skins):
        base = os.path.join(species, "race_%d" % race)
        # A head for both genders, and a narrower one for gender 1 only.
        png(os.path.join(base, "head", "head_0.png"), 190, 240, ellipses([(95, 120, 95, 120, skin)]))
        png(os.path.join(base, "head", "head_1_0.png"), 170, 240, ellipses([(85, 120, 85, 120, skin)]))
        for i, colour in enumerate([(40, 80, 200, 255), (40, 150, 90, 255)]):
            png(os.path.join(base, "eyes", "eyes_%d.png" % i), 120, 30,
                ellipses([(25, 15, 18, 10, (250, 250, 250, 255)), (95, 15, 18, 10, (250, 250, 250, 255)),
                          (25, 15, 8, 8, colour), (95, 15, 8, 8, colour)]))
        png(os.path.join(base, "nose", "nose_0.png"), 30, 40,
            ellipses([(15, 20, 12, 18, tuple(max(0, c - 40) for c in skin[:3]) + (255,))]))
        for i, colour in enumerate([(180, 40, 40, 255), (150, 60, 90, 255)]):
            png(os.path.join(base, "mouth", "mouth_%d.png" % i), 70, 20, ellipses([(35, 10, 33, 8, colour)]))
        # Hair caps the head above the eyes (which start 41 pixels down).
        png(os.path.join(base, "hair", "hair_0.png"), 230, 45, ellipses([(115, 0, 115, 45, (90, 50, 20, 255))]))
        png(os.path.join(base, "hair", "hair_1_0.png"), 240, 110,
            ellipses([(120, 0, 120, 45, (20, 20, 20, 255)), (22, 40, 14, 70, (20, 20, 20, 255)),
                      (218, 40, 14, 70, (20, 20, 20, 255))]))

    clothes = os.path.join(species, "clothes")
    png(os.path.join(clothes, "cloth_0.png"), W, 150,
        lambda x, y: (40, 140, 70, 255) if y > 90 or abs(x - W // 2) < 40 + y else CLEAR)
    png(os.path.join(clothes, "cloth_1_0.png"), W, 150,
        lambda x, y: (120, 60, 150, 255) if y > 90 or abs(x - W // 2) < 40 + y else CLEAR)
    # Armour 0 stands for "no armour" and is never drawn; armour 1 is a full helmet and suit.
    png(os.path.join(clothes, "armour_0.png"), 4, 4, lambda x, y: CLEAR)
    png(os.path.join(clothes, "armour_1.png"), W, H,
        lambda x, y: (150, 150, 170, 255) if y > 200 or ((x - 147) / 125) ** 2 + ((y - 120) / 135) ** 2 <= 1
        and not (40 < y < 110 and 70 < x < 225) else CLEAR)

    accessories = os.path.join(species, "accessories")
    png(os.path.join(accessories, "acc_0.png"), 4, 4, lambda x, y: CLEAR)
    png(os.path.join(accessories, "acc_1.png"), 150, 40,
        ellipses([(35, 20, 28, 16, (230, 200, 60, 255)), (35, 20, 22, 11, CLEAR),
                  (115, 20, 28, 16, (230, 200, 60, 255)), (115, 20, 22, 11, CLEAR)]))


if __name__ == "__main__":
    main()
