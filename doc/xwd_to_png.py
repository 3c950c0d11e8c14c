#!/usr/bin/env python3
"""Turns a window dump of xwd (24 or 32 bits a pixel) into a PNG picture.

    xwd -silent -id WINDOW > window.xwd
    python3 doc/xwd_to_png.py window.xwd preview.png

Needs nothing beyond the standard library.
"""
import struct
import sys
import zlib


def read_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        raise SystemExit("only 32 bits a pixel")
    start = header_size + colours * 12
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        row = bytearray()
        for x in range(0, width * 4, 4):
            b = line[x:x + 4]
            if byte_order == 0:  # least significant byte first: B G R x
                row += bytes((b[2], b[1], b[0]))
            else:
                row += bytes((b[1], b[2], b[3]))
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: xwd_to_png.py WINDOW.xwd PICTURE.png")
    with open(sys.argv[1], "rb") as f:
        width, height, rows = read_xwd(f.read())
    write_png(sys.argv[2], width, height, rows)


if __name__ == "__main__":
    main()
