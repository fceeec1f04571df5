#!/usr/bin/env python3
"""Writes the small icons of data/icons: one 64x64 RGBA image per kind of system body that the
system map's atlas draws (stars by class and size, black holes, gas giants, terrestrial planets by
surface, asteroids and orbital starports), and the programs' window badge. Each icon is a plain
shape in a few flat colours on a transparent ground, so the files stay a few hundred bytes and the
kinds stay easy to tell apart. Run from the checkout's root."""

import math
import os
import struct
import zlib

SIZE = 64


def write_png(path, pixels):
    """pixels: SIZE*SIZE (r, g, b, a) tuples, row by row from the top."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(SIZE):
        raw.append(0)  # filter type 0 on every row
        for x in range(SIZE):
            raw.extend(pixels[y * SIZE + x])
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


class Canvas:
    """A transparent square; shapes are painted over it in order, coordinates in [-1, 1]."""

    def __init__(self):
        self.px = [(0, 0, 0, 0)] * (SIZE * SIZE)

    def paint(self, colour, inside):
        for y in range(SIZE):
            for x in range(SIZE):
                u = (x + 0.5) / SIZE * 2.0 - 1.0
                v = (y + 0.5) / SIZE * 2.0 - 1.0
                if inside(u, v):
                    c = colour(u, v) if callable(colour) else colour
                    self.px[y * SIZE + x] = c if len(c) == 4 else (c[0], c[1], c[2], 255)

    def disc(self, colour, r, cx=0.0, cy=0.0):
        self.paint(colour, lambda u, v: (u - cx) ** 2 + (v - cy) ** 2 <= r * r)

    def ring(self, colour, r0, r1):
        self.paint(colour, lambda u, v: r0 * r0 <= u * u + v * v <= r1 * r1)


def star(core, size=0.6, halo=None, rings=0, rays=False):
    """A star: a disc of its class colour, a soft halo for giants, thin rings for the largest and
    four rays for the Wolf-Rayet kinds."""
    c = Canvas()
    if halo:
        c.disc(halo + (110,), min(size + 0.25, 0.98))
    if rays:
        c.paint(core, lambda u, v: (abs(u) < 0.09 or abs(v) < 0.09) and u * u + v * v < 0.95)
    c.disc(core, size)
    # A brighter centre, so a star reads as glowing rather than flat.
    centre = tuple(min(255, k + 60) for k in core)
    c.disc(centre, size * 0.45)
    for i in range(rings):
        r = size + 0.1 + 0.12 * i
        c.ring(core + (200,), r, r + 0.04)
    return c


def black_hole(r):
    c = Canvas()
    c.ring((255, 170, 60), r + 0.05, r + 0.2)
    c.disc((8, 8, 12), r)
    return c


def banded(colours, r, spot=None):
    """A gas giant: horizontal bands cycling through colours."""
    c = Canvas()
    step = 2.0 * r / (len(colours) * 2)
    c.disc(lambda u, v: colours[int((v + r) / step) % len(colours)], r)
    if spot:
        c.disc(spot, r * 0.18, r * 0.35, r * 0.3)
    return c


def planet(base, r=0.62, patches=None, cap=None, spots=None):
    """A terrestrial body: a disc of its surface colour, optional patches (land or cloud), polar
    caps and spots (volcanoes or craters)."""
    c = Canvas()
    c.disc(base, r)
    if patches:
        colour, blobs = patches
        for (bx, by, br) in blobs:
            c.paint(colour, lambda u, v, bx=bx, by=by, br=br:
                    (u - bx * r) ** 2 + (v - by * r) ** 2 <= (br * r) ** 2 and u * u + v * v <= r * r)
    if cap:
        c.paint(cap, lambda u, v: abs(v) > r * 0.78 and u * u + v * v <= r * r)
    if spots:
        colour, where = spots
        for (sx, sy, sr) in where:
            c.disc(colour, sr * r, sx * r, sy * r)
    return c


CONTINENTS = [(-0.35, -0.2, 0.35), (0.3, 0.25, 0.3), (0.15, -0.5, 0.2)]
SPOTS = [(-0.3, -0.25, 0.14), (0.35, 0.1, 0.12), (-0.05, 0.45, 0.1)]


def asteroid():
    c = Canvas()

    def inside(u, v):
        a = math.atan2(v, u)
        r = 0.5 + 0.08 * math.sin(3 * a) + 0.05 * math.cos(5 * a + 1.0)
        return u * u + v * v <= r * r
    c.paint((130, 120, 110), inside)
    c.disc((95, 88, 80), 0.1, -0.15, -0.1)
    c.disc((95, 88, 80), 0.07, 0.2, 0.15)
    return c


def starport():
    """An orbital station: a ring with a cross of spokes round a hub."""
    c = Canvas()
    grey, light = (170, 180, 190), (220, 230, 240)
    c.ring(grey, 0.55, 0.72)
    c.paint(grey, lambda u, v: (abs(u) < 0.07 or abs(v) < 0.07) and u * u + v * v < 0.6)
    c.disc(light, 0.2)
    c.disc((80, 200, 255), 0.08)
    return c


def badge():
    """The window badge: a gold ring round a blue world with a bright star."""
    c = Canvas()
    c.ring((230, 180, 60), 0.78, 0.95)
    c.disc((40, 90, 170), 0.6)
    c.disc((70, 150, 90), 0.22, -0.2, 0.1)
    c.disc((255, 245, 200), 0.14, 0.3, -0.3)
    return c


# Class colours, hottest last.
M, K, G, F, A, B, O = (255, 110, 60), (255, 170, 80), (255, 230, 120), (255, 250, 210), (230, 240, 255), \
    (170, 200, 255), (130, 160, 255)


def icons():
    out = {
        "object_brown_dwarf": star((150, 70, 40), 0.4),
        "object_white_dwarf": star((235, 240, 255), 0.28),
        "object_star_m": star(M, 0.45),
        "object_star_k": star(K, 0.5),
        "object_star_g": star(G, 0.55),
        "object_star_f": star(F, 0.58),
        "object_star_a": star(A, 0.6),
        "object_star_b": star(B, 0.62),
        "object_star_o": star(O, 0.65, halo=O),
        "object_star_m_giant": star(M, 0.62, halo=M),
        "object_star_k_giant": star(K, 0.62, halo=K),
        "object_star_g_giant": star(G, 0.62, halo=G),
        "object_star_f_giant": star(F, 0.62, halo=F),
        "object_star_a_giant": star(A, 0.62, halo=A),
        "object_star_b_giant": star(B, 0.62, halo=B),
        "object_star_m_super_giant": star(M, 0.6, halo=M, rings=1),
        "object_star_k_super_giant": star(K, 0.6, halo=K, rings=1),
        "object_star_g_super_giant": star(G, 0.6, halo=G, rings=1),
        "object_star_a_super_giant": star(A, 0.6, halo=A, rings=1),
        "object_star_b_super_giant": star(B, 0.6, halo=B, rings=1),
        "object_star_m_hyper_giant": star(M, 0.55, halo=M, rings=2),
        "object_star_k_hyper_giant": star(K, 0.55, halo=K, rings=2),
        "object_star_g_hyper_giant": star(G, 0.55, halo=G, rings=2),
        "object_star_f_hyper_giant": star(F, 0.55, halo=F, rings=2),
        "object_star_a_hyper_giant": star(A, 0.55, halo=A, rings=2),
        "object_star_b_hyper_giant": star(B, 0.55, halo=B, rings=2),
        "object_star_m_wf": star(M, 0.45, rays=True),
        "object_star_b_wf": star(B, 0.45, rays=True),
        "object_star_o_wf": star(O, 0.45, rays=True),
        "object_star_bh": black_hole(0.35),
        "object_star_smbh": black_hole(0.55),
        "object_planet_small_gas_giant": banded([(200, 170, 120), (170, 140, 100)], 0.55),
        "object_planet_medium_gas_giant": banded([(210, 180, 130), (180, 130, 90), (230, 210, 170)], 0.68,
                                                  spot=(200, 90, 60)),
        "object_planet_large_gas_giant": banded([(120, 160, 210), (90, 120, 180), (170, 200, 230)], 0.8),
        "object_planet_small_gas_giant_hot": banded([(240, 120, 60), (200, 70, 40)], 0.55),
        "object_planet_medium_gas_giant_hot": banded([(250, 150, 70), (210, 80, 40), (255, 200, 110)], 0.68),
        "object_planet_large_gas_giant_hot": banded([(255, 110, 50), (220, 60, 30), (255, 180, 90)], 0.8),
        "object_planet_asteroid": asteroid(),
        "object_orbital_starport": starport(),
        "object_planet_water": planet((40, 90, 200), patches=((60, 130, 220), CONTINENTS[:1])),
        "object_planet_ice": planet((215, 235, 250), patches=((180, 210, 235), CONTINENTS)),
        "object_planet_desert": planet((215, 170, 100), patches=((190, 140, 80), CONTINENTS)),
        "object_planet_dwarf": planet((140, 135, 130), r=0.35),
        "object_planet_small": planet((150, 140, 125), r=0.48, spots=((115, 108, 98), SPOTS)),
        "object_planet_volcanic": planet((90, 50, 40), spots=((255, 120, 30), SPOTS)),
        "object_planet_co2": planet((200, 190, 170), cap=(240, 240, 240)),
        "object_planet_co2_2": planet((230, 160, 80)),
        "object_planet_co2_3": planet((210, 175, 120), patches=((190, 150, 100), CONTINENTS)),
        "object_planet_co2_4": planet((200, 170, 120), patches=((70, 110, 170), CONTINENTS[:2])),
        "object_planet_methane": planet((120, 170, 170), cap=(220, 240, 240)),
        "object_planet_methane2": planet((100, 160, 140)),
        "object_planet_methane3": planet((150, 150, 90), patches=((120, 130, 70), CONTINENTS)),
        "object_planet_life": planet((40, 100, 200), patches=((40, 160, 60), CONTINENTS), cap=(245, 250, 255)),
        "object_planet_life2": planet((50, 110, 190), patches=((130, 150, 80), CONTINENTS)),
        "object_planet_life3": planet((120, 110, 100), patches=((90, 130, 70), CONTINENTS[:1])),
        "object_planet_life4": planet((60, 120, 180), patches=((70, 150, 70), CONTINENTS[:2])),
        "object_planet_life5": planet((90, 120, 150), patches=((110, 140, 70), CONTINENTS)),
        "object_planet_life6": planet((50, 100, 190), patches=((30, 140, 50), CONTINENTS), cap=(230, 240, 250)),
        "object_planet_life7": planet((60, 110, 180), patches=((50, 150, 60), CONTINENTS)),
        "object_planet_life8": planet((70, 120, 170), patches=((80, 150, 60), CONTINENTS[:2])),
    }
    return out


def main():
    folder = os.path.join("data", "icons")
    os.makedirs(folder, exist_ok=True)
    for name, canvas in sorted(icons().items()):
        write_png(os.path.join(folder, name + ".png"), canvas.px)
    write_png(os.path.join(folder, "badge.png"), badge().px)


if __name__ == "__main__":
    main()
