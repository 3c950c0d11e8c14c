#!/usr/bin/env python3
"""Turns a terminal pane captured with its colours into a PNG picture.

    tmux capture-pane -e -p -t PANE > pane.txt
    python3 doc/pane_to_png.py pane.txt preview.png

Each cell becomes 8 x 16 pixels. An upper half block (U+2580) paints its upper half in the
foreground colour and its lower half in the background colour; any other character paints the
cell's background, and a block (U+2588) its foreground. Colours are 24-bit or of the 256, as
the capture gives them. Needs nothing beyond the standard library.
"""
import re
import struct
import sys
import zlib

CELL_W, CELL_H = 8, 16
DEFAULT_FG, DEFAULT_BG = (200, 200, 200), (0, 0, 0)


def colour_256(n):
    base16 = [(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170), (170, 0, 170),
              (0, 170, 170), (170, 170, 170), (85, 85, 85), (255, 85, 85), (85, 255, 85),
              (255, 255, 85), (85, 85, 255), (255, 85, 255), (85, 255, 255), (255, 255, 255)]
    if n < 16:
        return base16[n]
    if n < 232:
        n -= 16
        levels = [0, 95, 135, 175, 215, 255]
        return (levels[n // 36], levels[n // 6 % 6], levels[n % 6])
    v = 8 + 10 * (n - 232)
    return (v, v, v)


def parse(text):
    rows = []
    fg, bg = DEFAULT_FG, DEFAULT_BG  # the capture carries colours over from line to line
    for line in text.split("\n"):
        cells = []
        for token in re.split(r"(\x1b\[[0-9;]*m)", line):
            if token.startswith("\x1b["):
                p = [int(x) if x else 0 for x in token[2:-1].split(";")]
                i = 0
                while i < len(p):
                    code = p[i]
                    if code == 0:
                        fg, bg = DEFAULT_FG, DEFAULT_BG
                    elif code == 39:
                        fg = DEFAULT_FG
                    elif code == 49:
                        bg = DEFAULT_BG
                    elif code in (38, 48) and i + 1 < len(p):
                        if p[i + 1] == 2:
                            c = tuple(p[i + 2:i + 5])
                            i += 4
                        else:
                            c = colour_256(p[i + 2])
                            i += 2
                        if code == 38:
                            fg = c
                        else:
                            bg = c
                    elif 30 <= code <= 37:
                        fg = colour_256(code - 30)
                    elif 40 <= code <= 47:
                        bg = colour_256(code - 40)
                    i += 1
                continue
            for ch in token:
                cells.append((ch, fg, bg))
        rows.append(cells)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def render(rows, cols):
    height = len(rows) * CELL_H
    width = cols * CELL_W
    pixels = [bytearray(DEFAULT_BG * width) for _ in range(height)]
    for r, cells in enumerate(rows):
        for c, (ch, fg, bg) in enumerate(cells[:cols]):
            for y in range(CELL_H):
                if ch == "\u2580":
                    colour = fg if y < CELL_H // 2 else bg
                elif ch == "\u2588":
                    colour = fg
                else:
                    colour = bg
                line = pixels[r * CELL_H + y]
                line[c * CELL_W * 3:(c + 1) * CELL_W * 3] = bytes(colour) * CELL_W
    return width, height, pixels


def write_png(path, width, height, pixels):
    raw = b"".join(b"\x00" + bytes(line) for line in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        rows = parse(f.read())
    cols = max(len(r) for r in rows)
    if len(sys.argv) > 3:
        cols = int(sys.argv[3])
    write_png(sys.argv[2], *render(rows, cols))


if __name__ == "__main__":
    main()
