#!/usr/bin/env python3
"""Draws the sample pictures and writes them as PCX files (version 5, run-length coded).

Run from this folder: python3 make_samples.py
"""
import math

PALETTE16 = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
    (170, 170, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
    (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
]


def encode_line(data):
    out = bytearray()
    i = 0
    while i < len(data):
        v = data[i]
        n = 1
        while n < 63 and i + n < len(data) and data[i + n] == v:
            n += 1
        if n > 1 or v >= 0xC0:
            out += bytes([0xC0 | n, v])
        else:
            out.append(v)
        i += n
    return out


def write_pcx(name, width, height, planes, pixel, palette=PALETTE16):
    line = (width + 15) // 16 * 2
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 1, 1])
    header[8:10] = (width - 1).to_bytes(2, "little")
    header[10:12] = (height - 1).to_bytes(2, "little")
    header[12:14] = width.to_bytes(2, "little")
    header[14:16] = height.to_bytes(2, "little")
    for i, (r, g, b) in enumerate(palette):
        header[16 + 3 * i:19 + 3 * i] = bytes([r, g, b])
    header[65] = planes
    header[66:68] = line.to_bytes(2, "little")
    header[68:70] = (1).to_bytes(2, "little")
    data = bytearray()
    for y in range(height):
        colours = [pixel(x, y) for x in range(width)]
        for p in range(planes):
            row = bytearray(line)
            for x, c in enumerate(colours):
                if c >> p & 1:
                    row[x // 8] |= 0x80 >> (x % 8)
            data += encode_line(row)
    with open(name, "wb") as f:
        f.write(header + data)


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def bunny(x, y):
    """A sitting rabbit in black on white (1 = white paper)."""
    shapes = [
        (100, 120, 52, 36),  # body
        (150, 82, 28, 24),   # head
        (136, 36, 8, 30),    # ears
        (160, 34, 8, 30),
        (52, 116, 12, 12),   # tail
        (118, 150, 24, 8),   # feet
    ]
    ink = any(inside_ellipse(x, y, *s) for s in shapes)
    if inside_ellipse(x, y, 160, 78, 3, 3):
        ink = False  # the eye
    if y >= 158:
        ink = True  # the ground
    return 0 if ink else 1


def balloons(x, y):
    """Three balloons on strings against a sky of bands."""
    for cx, cy, c in ((60, 60, 12), (120, 48, 14), (180, 66, 13)):
        if inside_ellipse(x, y, cx, cy, 30, 38):
            return 15 if inside_ellipse(x, y, cx - 10, cy - 14, 6, 8) else c
        if cy + 38 <= y <= 170 and abs(x - (cx + 6 * math.sin((y - cy) / 12))) < 1:
            return 0
    if y > 160:
        return 2
    return 9 if (y // 20) % 2 == 0 else 11


def tree(x, y):
    """A fir tree in four colours: 0 black, 1 green, 2 brown, 3 white."""
    if 74 <= x < 86 and 96 <= y < 116:
        return 2
    for top, bottom, half in ((8, 44, 26), (30, 72, 40), (56, 98, 54)):
        if top <= y < bottom and abs(x - 80) <= half * (y - top) / (bottom - top):
            return 1
    return 0 if y >= 116 else 3


if __name__ == "__main__":
    write_pcx("BUNNY.PCX", 208, 160, 1, bunny, [(0, 0, 0), (255, 255, 255)] + PALETTE16[2:])
    write_pcx("BALLOONS.PCX", 240, 180, 4, balloons)
    four = [(0, 0, 0), (0, 170, 0), (170, 85, 0), (255, 255, 255)] + PALETTE16[4:]
    write_pcx("TREE.PCX", 160, 120, 2, tree, four)
