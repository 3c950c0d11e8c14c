#!/usr/bin/env python3
"""Draws the pictures of the fuzz seeds, and writes the forms of each format that Quillet's own
writers never make. Called by make_corpus.sh:

    make_corpus.py sources DIR   the drawn pictures as PCX files (version 5), for Quillet to convert
    make_corpus.py made DIR      hand-coded seeds into DIR/pcx, DIR/bmp and DIR/printshop

Quillet writes PCX files of version 5 with a colour map, plain bitmaps with a 40-byte header, and
Print Shop graphics packed as literal runs only. The made seeds add PCX versions 0, 2 and 3, runs
that go on across lines, run-length coded bitmaps (end of line, end of bitmap, deltas within and
across rows), bitmaps stored top row first, the 12-byte core header and other header sizes,
colour counts, 1-bit tables whose first colour is the lighter, bitmaps of 8, 16, 24 and 32 bits
per pixel (plain, 8-bit run-length coded, bit fields after the header and in it, one that comes
out black and white), PCX pictures of 2, 4, 8 and 24 bits, plain lines and version 4, and graphics
packed with every kind of run.
"""
import math
import os
import sys

PALETTE16 = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
    (170, 170, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
    (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
]
# A palette unlike the default one, so that reading it shows.
WARM16 = [(255 - 15 * i, 40 + 12 * i, (70 * i) % 256) for i in range(16)]


def le16(v):
    return (v & 0xFFFF).to_bytes(2, "little")


def le32(v):
    return (v & 0xFFFFFFFF).to_bytes(4, "little")


# Pictures: colour index of pixel (x, y) for a picture of the given size and planes.
def blobs(width, height, planes):
    colours = 1 << planes

    def pixel(x, y):
        cx, cy = width / 2, height / 2
        d = math.hypot((x - cx) / max(width, 1), (y - cy) / max(height, 1))
        if d < 0.2:
            return colours - 1
        if d < 0.35:
            return (x // 3 + y) % colours
        return (x * 7 // max(width, 1)) % colours if y % 4 else 0

    return pixel


def stripes(width, height, planes):
    colours = 1 << planes
    return lambda x, y: ((x + 2 * y) // 3) % colours


def bands(width, height, planes):
    """Long runs of one colour: what a run-length coder makes most of."""
    colours = 1 << planes
    return lambda x, y: (y * colours // max(height, 1)) if x < width * 3 // 4 else colours - 1


def plane_rows(width, height, planes, pixel, line_bytes):
    """Rows top first, each a list of plane lines of line_bytes bytes (filler bytes 0)."""
    rows = []
    for y in range(height):
        lines = [bytearray(line_bytes) for _ in range(planes)]
        for x in range(width):
            c = pixel(x, y)
            for p in range(planes):
                if c >> p & 1:
                    lines[p][x // 8] |= 0x80 >> (x % 8)
        rows.append(lines)
    return rows


# PCX ------------------------------------------------------------------------------------------

def pcx_code(data, across=False):
    """Run-length codes one line, or (across) all lines as one stream so that runs go on from
    one line into the next; counts of 0 are put in now and then too."""
    out = bytearray()
    i = 0
    while i < len(data):
        v = data[i]
        n = 1
        while n < 63 and i + n < len(data) and data[i + n] == v:
            n += 1
        if across and i % 7 == 3:
            out += bytes([0xC0, 0x55])  # a run of nothing
        if n > 1 or v >= 0xC0:
            out += bytes([0xC0 | n, v])
        else:
            out.append(v)
        i += n
    return bytes(out)


def pcx(width, height, planes, pixel, version=5, palette=PALETTE16, line_bytes=None,
        across=False, left=0, top=0):
    line_bytes = line_bytes or (width + 15) // 16 * 2
    h = bytearray(128)
    h[0:4] = bytes([10, version, 1, 1])
    h[4:12] = le16(left) + le16(top) + le16(left + width - 1) + le16(top + height - 1)
    h[12:16] = le16(width) + le16(height)
    for i, (r, g, b) in enumerate(palette):
        h[16 + 3 * i:19 + 3 * i] = bytes([r, g, b])
    h[65] = planes
    h[66:68] = le16(line_bytes)
    h[68:70] = le16(1)
    lines = [line for row in plane_rows(width, height, planes, pixel, line_bytes) for line in row]
    if across:
        data = pcx_code(b"".join(lines), across=True)
    else:
        data = b"".join(pcx_code(line) for line in lines)
    return bytes(h) + data


def pcx_deep(width, height, bits, planes, pixel, version=5, encoding=1, across=False,
             palette=WARM16, table=None):
    """A PCX picture of more colours: packed pixels of 2 or 4 bits or 8 bits in one plane (pixel
    gives the value), or 8 bits in 3 planes (pixel gives R, G and B); the 8-bit picture of one
    plane ends with its 256-colour table. Lines of the bytes the width needs, made even; their
    filler byte is 0xA5."""
    line_bytes = ((width * bits + 7) // 8 + 1) // 2 * 2
    h = bytearray(128)
    h[0:4] = bytes([10, version, encoding, bits])
    h[4:12] = le16(0) + le16(0) + le16(width - 1) + le16(height - 1)
    h[12:16] = le16(width) + le16(height)
    for i, (r, g, b) in enumerate(palette):
        h[16 + 3 * i:19 + 3 * i] = bytes([r, g, b])
    h[65] = planes
    h[66:68] = le16(line_bytes)
    h[68:70] = le16(1)
    lines = []
    for y in range(height):
        for p in range(planes):
            line = bytearray([0xA5]) * line_bytes
            for i in range((width * bits + 7) // 8):
                line[i] = 0
            for x in range(width):
                if planes == 3:
                    line[x] = pixel(x, y)[p]
                else:
                    line[x * bits // 8] |= pixel(x, y) << (8 - bits - x * bits % 8)
            lines.append(bytes(line))
    if encoding == 0:
        data = b"".join(lines)
    elif across:
        data = pcx_code(b"".join(lines), across=True)
    else:
        data = b"".join(pcx_code(line) for line in lines)
    tail = b""
    if bits == 8 and planes == 1:
        tail = bytes([12]) + b"".join(bytes(c) for c in (table or [(i, 255 - i, i * 3 % 256)
                                                                    for i in range(256)]))
    return bytes(h) + data + tail


# Bitmaps ----------------------------------------------------------------------------------------

def bmp_headers(width, height, bits, colours, header_size, compression, table, data_len,
                colours_used=0):
    """The file header, the information header and the colour table. A header size of 12 is the
    core header: 16-bit sizes, no compression or colour count, 3-byte colours. A size of 16 to
    39 is an OS/2 2.x header cut after its first fields, the colour table right after it."""
    if header_size == 12:
        info = le32(12) + le16(width) + le16(height) + le16(1) + le16(bits)
        entries = b"".join(bytes([b, g, r]) for r, g, b in table[:colours])
        entries += bytes(3 * (colours - len(table[:colours])))
        data_at = 26 + len(entries)
        return b"BM" + le32(data_at + data_len) + le32(0) + le32(data_at) + info + entries
    table_at = 14 + header_size if header_size >= 16 else 54
    info = bytearray(max(header_size, 40))
    info[0:4] = le32(header_size)
    info[4:8] = le32(width)
    info[8:12] = le32(height)
    info[12:14] = le16(1)
    info[14:16] = le16(bits)
    info[16:20] = le32(compression)
    info[32:36] = le32(colours_used)
    entries = b"".join(bytes([b, g, r, 0]) for r, g, b in table[:colours])
    entries += bytes(4 * (colours - len(table[:colours])))
    data_at = table_at + len(entries)
    head = b"BM" + le32(data_at + data_len) + le32(0) + le32(data_at)
    return head + bytes(info[:table_at - 14]) + entries


def bmp_plain(width, height, bits, pixel, table, header_size=40, colours_used=0, top_down=False):
    """Plain rows, bottom row first, or top row first (the height given below 0)."""
    k = (width + 7) // 8
    row_size = (k * bits + 3) // 4 * 4
    rows = bytearray()
    for y in (range(height) if top_down else reversed(range(height))):
        row = bytearray(row_size)
        for x in range(width):
            c = pixel(x, y)
            if bits == 1:
                row[x // 8] |= (c & 1) << (7 - x % 8)
            else:
                row[x // 2] |= (c & 15) << (4 if x % 2 == 0 else 0)
        rows += row
    colours = colours_used or (1 << bits)
    return bmp_headers(width, -height if top_down else height, bits, colours, header_size, 0,
                       table, len(rows), colours_used) + rows


def rle4_row(pixels):
    """Codes a row of nibbles: runs of one value as n v, the rest as absolute runs."""
    out = bytearray()
    i = 0
    while i < len(pixels):
        n = 1
        while i + n < len(pixels) and n < 255 and pixels[i + n] == pixels[i]:
            n += 1
        if n >= 3 or len(pixels) - i < 3:
            out += bytes([n, pixels[i] << 4 | pixels[i]])
            i += n
            continue
        # An absolute run up to the next run of three.
        j = i
        while j < len(pixels) and j - i < 255 and not (
                j + 2 < len(pixels) and pixels[j] == pixels[j + 1] == pixels[j + 2]):
            j += 1
        n = j - i
        if n < 3:
            out += bytes([n, pixels[i] << 4 | (pixels[i + 1] if n > 1 else 0)])
        else:
            packed = bytearray((n + 1) // 2)
            for q in range(n):
                packed[q // 2] |= pixels[i + q] << (4 if q % 2 == 0 else 0)
            if len(packed) % 2:
                packed.append(0)  # the filler byte
            out += bytes([0, n]) + packed
        i = j
    return out


def bmp_rle4(width, height, pixel, table, cut=None, end_early=False, delta_at=None):
    """A run-length coded 4-bit bitmap, each row ended by end of line. `cut` rows short of the
    top an end of bitmap ends it (the rows above are left clear); with `end_early` each row's
    trailing colour 0 is left to the end of line; `delta_at` puts a delta of 3 columns and one
    row before that row (counted from the bottom), which passes over it and puts its pixels one
    row up from column 3 (the rows above it move up one, and the top one is left out)."""
    n = 2 * ((width + 7) // 8 * 4)  # pixels a coded row holds
    data = bytearray()
    for i, y in enumerate(reversed(range(height))):
        if cut is not None and i == height - cut:
            break
        if delta_at is not None and i == delta_at:
            data += bytes([0, 2, 3, 1])
        pixels = [pixel(x, y) & 15 for x in range(width)] + [0] * (n - width)
        if end_early:
            while pixels and pixels[-1] == 0:
                pixels.pop()
        data += rle4_row(pixels) + bytes([0, 0])
    data += bytes([0, 1])
    return bmp_headers(width, height, 4, 16, 40, 2, table, len(data)) + data


def bmp_rle4_skipping(width, height, pixel, table):
    """A run-length coded 4-bit bitmap whose colour 0 is left to deltas, as a coder for a picture
    over a background does: runs of 4 or more 0s within a row are passed over, blank rows too
    (together with the 0s that start the next row), the 0s that end a row are left to its end
    of line, and the blank rows at the top to the end of bitmap."""
    n = 2 * ((width + 7) // 8 * 4)
    data = bytearray()
    blank = 0  # rows passed over since the last end of line
    for y in reversed(range(height)):
        pixels = [pixel(x, y) & 15 for x in range(width)] + [0] * (n - width)
        if not any(pixels):
            blank += 1
            continue
        start = 0  # where the pixels still to code begin
        if blank:
            while pixels[start] == 0:
                start += 1
            data += bytes([0, 2, start, blank])
            blank = 0
        x = start
        while x < n:
            if pixels[x]:
                x += 1
                continue
            end = x
            while end < n and pixels[end] == 0:
                end += 1
            if end == n or end - x >= 4:
                data += rle4_row(pixels[start:x])
                if end < n:
                    data += bytes([0, 2, end - x, 0])
                start = end
            x = end
        data += bytes([0, 0])
    data += bytes([0, 1])
    return bmp_headers(width, height, 4, 16, 40, 2, table, len(data)) + data


def deep_colours(width, height):
    """A picture of many colours for the deep bitmaps: WARM16's blobs, shaded along the rows."""
    index = blobs(width, height, 4)

    def pixel(x, y):
        r, g, b = WARM16[index(x, y)]
        return (r, (g + 9 * x) % 256, (b + 5 * y) % 256)

    return pixel


def bmp_deep(width, height, bits, pixel, table=(), compression=0, masks=None, header_size=40,
             top_down=False):
    """Plain rows of 8 bits (pixel gives the value), or of 16, 24 or 32 bits (pixel gives R, G
    and B of 8 bits each, packed into the masks: 5-5-5 and 8-8-8 unless given). Bit fields put
    the masks after a header of 40 bytes, or into a longer one."""
    masks = masks or ((0x7C00, 0x3E0, 0x1F) if bits == 16 else (0xFF0000, 0xFF00, 0xFF))
    row_size = (width * bits // 8 + 3) // 4 * 4
    rows = bytearray()
    for y in (range(height) if top_down else reversed(range(height))):
        row = bytearray(row_size)
        for x in range(width):
            if bits == 8:
                row[x] = pixel(x, y)
                continue
            value = 0
            for c, mask in zip(pixel(x, y), masks):
                if mask:
                    low = (mask & -mask).bit_length() - 1
                    top = (mask >> low).bit_length()
                    value |= (c * ((1 << top) - 1) // 255) << low
            if bits == 32 and compression == 0:
                value |= ((x * 40 + y) & 0xFF) << 24  # alpha, which is not read
            row[x * bits // 8:(x + 1) * bits // 8] = value.to_bytes(bits // 8, "little")
        rows += row
    # A core header's table has 256 colours; a longer header's, as many as it says.
    colours = 0 if bits != 8 else 256 if header_size == 12 else len(table)
    head = bmp_headers(width, -height if top_down else height, bits, colours, header_size,
                       compression, table, len(rows), colours if header_size != 12 else 0)
    if compression == 3:
        fields = b"".join(le32(m) for m in masks)
        at = 14 + 40  # the masks follow a 40-byte header, or fill bytes 40 to 52 of a longer one
        if header_size > 40:
            head = head[:at] + fields + head[at + 12:]
        else:
            head = head[:at] + fields + head[at:]
            data_at = int.from_bytes(head[10:14], "little") + 12
            head = head[:2] + le32(data_at + len(rows)) + le32(0) + le32(data_at) + head[14:]
    return head + rows


def rle8_row(pixels):
    """Codes a row of bytes: runs of one value as n v, the rest as absolute runs."""
    out = bytearray()
    i = 0
    while i < len(pixels):
        n = 1
        while i + n < len(pixels) and n < 255 and pixels[i + n] == pixels[i]:
            n += 1
        if n >= 3 or len(pixels) - i < 3:
            out += bytes([n, pixels[i]])
            i += n
            continue
        j = i
        while j < len(pixels) and j - i < 255 and not (
                j + 2 < len(pixels) and pixels[j] == pixels[j + 1] == pixels[j + 2]):
            j += 1
        n = j - i
        if n < 3:
            out += bytes([1, pixels[i]]) * n
        else:
            out += bytes([0, n]) + bytes(pixels[i:j]) + (b"\0" if n % 2 else b"")
        i = j
    return out


def bmp_rle8(width, height, pixel, table, cut=None, delta_at=None, skip_zeros=False):
    """A run-length coded 8-bit bitmap, each row ended by end of line: `cut` rows short of the
    top an end of bitmap ends it; `delta_at` puts a delta of 3 columns and one row before that
    row (counted from the bottom); with `skip_zeros` the 0s that end a row are left to its end
    of line and runs of 4 or more 0s within it are passed over by deltas."""
    n = (width + 3) // 4 * 4
    data = bytearray()
    for i, y in enumerate(reversed(range(height))):
        if cut is not None and i == height - cut:
            break
        if delta_at is not None and i == delta_at:
            data += bytes([0, 2, 3, 1])
        pixels = [pixel(x, y) for x in range(width)] + [0] * (n - width)
        if skip_zeros:
            while pixels and pixels[-1] == 0:
                pixels.pop()
            x = start = 0
            while x < len(pixels):
                end = x
                while end < len(pixels) and pixels[end] == 0:
                    end += 1
                if end - x >= 4:
                    data += rle8_row(pixels[start:x]) + bytes([0, 2, end - x, 0])
                    start = end
                x = end + 1 if end == x else end
            pixels = pixels[start:]
        data += rle8_row(pixels) + bytes([0, 0])
    data += bytes([0, 1])
    return bmp_headers(width, height, 8, len(table), 40, 1, table, len(data), len(table)) + data


def sparse(width, height, planes):
    """Shapes over a background of colour 0, with blank rows between them."""
    colours = 1 << planes

    def pixel(x, y):
        if y % 5 == 2:
            return 0
        if abs(x - y * 2) < 3 or (x - width * 2 // 3) ** 2 + (y - height // 2) ** 2 < 9:
            return 1 + (x + y) % (colours - 1)
        return 0

    return pixel


# Print Shop graphics ------------------------------------------------------------------------

SIZES = [(88, 52), (176, 104), (352, 208)]


def ps_bitmap(size, planes_pixel, plane):
    """One bit plane of a drawn picture at a graphic size, 1 bits where the plane's bit is 0
    (ink in the file; the picture's colour index has the bit clear where there is ink)."""
    w, h = SIZES[size - 1]
    out = bytearray(w // 8 * h)
    for y in range(h):
        for x in range(w):
            if not (planes_pixel(x * 88 // w, y * 52 // h) >> plane & 1):
                out[y * (w // 8) + x // 8] |= 0x80 >> (x % 8)
    return bytes(out)


def ps_pack(bitmap):
    """Packs with every kind of run: zeros, fills of 0xFF, 0x55 and 0xAA, and literals."""
    fills = {0xFF: 0, 0x55: 1, 0xAA: 2}
    codes = bytearray()
    literal = bytearray()

    def flush():
        while literal:
            part = literal[:32]
            del literal[:32]
            codes.append(0x60 | ((len(part) - 1) ^ 0x19))
            codes.extend(part)

    i = 0
    while i < len(bitmap):
        v = bitmap[i]
        n = 1
        limit = 128 if v == 0 else 32
        while i + n < len(bitmap) and n < limit and bitmap[i + n] == v:
            n += 1
        if v == 0 and n >= 2:
            flush()
            codes.append(0x80 | ((n - 1) ^ 0x13))
        elif v in fills and n >= 2:
            flush()
            codes.append(fills[v] << 5 | ((n - 1) ^ 0x15))
        else:
            literal.extend(bitmap[i:i + n])
        i += n
    flush()
    return le16(len(codes)) + bytes(codes)


def ps_size(size, bitmap):
    return bitmap if size == 1 else ps_pack(bitmap)


def printshop(pixel, sizes, colour, small_count=1):
    """A graphic of the sizes listed (1 is always written), colour planes when `colour`."""
    top = max(sizes)
    mask = sum(1 << (k - 1) for k in sizes)
    mono = [ps_bitmap(k, pixel, 0) for k in (1, 2, 3)]
    body = bytearray()
    for _ in range(small_count):
        body += mono[0]
    offsets_at = 10 + len(body)
    body += bytes(8)  # the size offsets, filled in below
    offsets = [0, 0]
    for k in (2, 3):
        if k in sizes:
            offsets[k - 2] = 10 + len(body)
            body += ps_size(k, mono[k - 1])
    if top > 1:
        body[offsets_at - 10:offsets_at - 2] = le32(offsets[0]) + le32(offsets[1])
    colour_offset = 0
    if colour:
        colour_offset = 10 + len(body) if top > 1 else offsets_at
        if top == 1:
            del body[offsets_at - 10:]
        table_at = len(body)
        body += bytes(12)
        for k in (1, 2, 3):
            if k not in sizes:
                continue
            block = bytearray()
            for p in (1, 2, 3):
                block += ps_size(k, ps_bitmap(k, pixel, p))
            body[table_at + 4 * (k - 1):table_at + 4 * k] = le32(10 + len(body))
            body += le16(len(block)) + block
    head = bytes([0, 0, 1 if colour else 0, mask]) + le32(colour_offset) + le16(small_count)
    return head + bytes(body)


# ------------------------------------------------------------------------------------------------

def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def sources(out):
    """Pictures for Quillet's own writers, as PCX files of version 5."""
    pictures = {
        "mono13x10": (13, 10, 1, blobs), "mono100x3": (100, 3, 1, stripes),
        "two21x6": (21, 6, 2, blobs), "three30x5": (30, 5, 3, stripes),
        "four37x9": (37, 9, 4, blobs), "four64x16": (64, 16, 4, bands),
        "mono48x40": (48, 40, 1, blobs), "colour48x40": (48, 40, 4, blobs),
        "mono96x52": (96, 52, 1, bands),
    }
    for name, (w, h, planes, draw) in pictures.items():
        palette = WARM16 if planes > 1 else PALETTE16
        write(os.path.join(out, name + ".pcx"), pcx(w, h, planes, draw(w, h, planes),
                                                    palette=palette))


def made(out):
    pcx_dir, bmp_dir, ps_dir = (os.path.join(out, d) for d in ("pcx", "bmp", "printshop"))
    for d in (pcx_dir, bmp_dir, ps_dir):
        os.makedirs(d, exist_ok=True)

    def p(name, data):
        write(os.path.join(pcx_dir, name + ".pcx"), data)

    # No colour map worth reading: versions 0 and 3, and one plane whatever its map says.
    p("made-v0-4planes-19x7", pcx(19, 7, 4, blobs(19, 7, 4), version=0, palette=WARM16))
    p("made-v3-2planes-11x4", pcx(11, 4, 2, stripes(11, 4, 2), version=3, palette=WARM16))
    p("made-v2-3planes-9x5", pcx(9, 5, 3, blobs(9, 5, 3), version=2, palette=WARM16))
    p("made-v5-1plane-map-17x6", pcx(17, 6, 1, blobs(17, 6, 1), palette=WARM16))
    # Runs across lines and rows, counts of nothing, lines longer than the row needs, and a
    # window that does not start at 0.
    p("made-runs-across-4planes-24x6",
      pcx(24, 6, 4, bands(24, 6, 4), palette=WARM16, across=True))
    p("made-long-lines-2planes-10x5",
      pcx(10, 5, 2, stripes(10, 5, 2), palette=WARM16, line_bytes=7))
    p("made-window-1plane-9x9", pcx(9, 9, 1, blobs(9, 9, 1), left=300, top=40))

    # Pictures of more colours, brought down to sixteen: 8 bits with the 256-colour table, coded
    # and plain; 24 bits in 3 planes, coded across lines and plain; packed pixels of 4 bits
    # (version 5, its colour map) and of 2 bits (version 3, no colour map); a 24-bit picture all
    # black and white. And plain lines of 1 bit, and version 4 with a colour map.
    p("made-8bit-23x7", pcx_deep(23, 7, 8, 1, lambda x, y: (x * 11 + y * 29) % 256))
    p("made-8bit-plain-13x5", pcx_deep(13, 5, 8, 1, stripes(13, 5, 4), encoding=0))
    p("made-24bit-across-17x6", pcx_deep(17, 6, 8, 3, deep_colours(17, 6), across=True))
    p("made-24bit-plain-9x4", pcx_deep(9, 4, 8, 3, deep_colours(9, 4), encoding=0))
    p("made-4bit-packed-19x7", pcx_deep(19, 7, 4, 1, blobs(19, 7, 4)))
    p("made-2bit-packed-v3-21x5", pcx_deep(21, 5, 2, 1, stripes(21, 5, 2), version=3))
    p("made-24bit-black-white-21x6",
      pcx_deep(21, 6, 8, 3, lambda x, y: (250, 250, 245) if blobs(21, 6, 1)(x, y) else (8, 0, 12)))
    plain = bytearray(pcx(20, 6, 1, blobs(20, 6, 1), version=3))
    plain[2] = 0
    p("made-plain-1plane-20x6", bytes(plain[:128]) + b"".join(
        line for row in plane_rows(20, 6, 1, blobs(20, 6, 1), 4) for line in row))
    p("made-v4-4planes-13x5", pcx(13, 5, 4, stripes(13, 5, 4), version=4, palette=WARM16))

    def b(name, data):
        write(os.path.join(bmp_dir, name + ".bmp"), data)

    # Run-length coded: rows that fill up before their end of line, rows ended early by it,
    # an end of bitmap below the top, and a delta escape.
    b("made-rle4-full-rows-16x6", bmp_rle4(16, 6, bands(16, 6, 4), WARM16))
    b("made-rle4-end-early-21x7", bmp_rle4(21, 7, blobs(21, 7, 4), WARM16, end_early=True))
    b("made-rle4-end-of-bitmap-19x8", bmp_rle4(19, 8, stripes(19, 8, 4), WARM16, cut=3))
    b("made-rle4-delta-13x6", bmp_rle4(13, 6, blobs(13, 6, 4), WARM16, delta_at=2))
    b("made-rle4-skips-21x9", bmp_rle4_skipping(21, 9, sparse(21, 9, 4), WARM16))
    b("made-rle4-skips-32x12", bmp_rle4_skipping(32, 12, sparse(32, 12, 4), WARM16))
    # Rows stored top row first, and 1-bit tables whose first colour is the lighter.
    b("made-topdown-4bit-11x5", bmp_plain(11, 5, 4, blobs(11, 5, 4), WARM16, top_down=True))
    b("made-topdown-1bit-19x6", bmp_plain(19, 6, 1, stripes(19, 6, 1),
                                          [(255, 255, 255), (0, 0, 0)], top_down=True))
    b("made-light-first-1bit-23x5", bmp_plain(23, 5, 1, blobs(23, 5, 1),
                                              [(250, 240, 190), (40, 20, 90)]))
    # Header sizes: 12 (the core header, its colours 3 bytes each), 16 and 20 (OS/2 2.x headers
    # cut short), 124 (the colours after it), and colour counts below and above 16.
    b("made-header12-4bit-13x5", bmp_plain(13, 5, 4, blobs(13, 5, 4), WARM16, header_size=12))
    b("made-header12-1bit-20x4", bmp_plain(20, 4, 1, stripes(20, 4, 1), PALETTE16,
                                           header_size=12))
    b("made-header16-4bit-15x5", bmp_plain(15, 5, 4, blobs(15, 5, 4), WARM16, header_size=16))
    b("made-header20-1bit-18x4", bmp_plain(18, 4, 1, stripes(18, 4, 1), PALETTE16,
                                           header_size=20))
    b("made-header124-4bit-11x6", bmp_plain(11, 6, 4, stripes(11, 6, 4), WARM16,
                                            header_size=124))
    b("made-colours5-4bit-9x4", bmp_plain(9, 4, 4, lambda x, y: (x + y) % 5, WARM16,
                                          colours_used=5))
    b("made-colours40-4bit-7x3", bmp_plain(7, 3, 4, stripes(7, 3, 4), WARM16 * 3,
                                           colours_used=40))

    # Deeper bitmaps, brought down to sixteen colours: 8 bits plain and run-length coded (an end
    # of bitmap below the top, a delta across a row, deltas over colour 0), 16 bits in 5-5-5 and
    # as 5-6-5 bit fields after the header, 24 bits both ways up, 32 bits plain with alpha set and
    # as 10-10-10 fields in a 124-byte header, and a 24-bit picture all black and white.
    grey = [(i, i, (i * 3) % 256) for i in range(256)]
    b("made-8bit-23x7", bmp_deep(23, 7, 8, lambda x, y: (x * 11 + y * 29) % 256, grey))
    b("made-8bit-header12-13x5", bmp_deep(13, 5, 8, stripes(13, 5, 4), WARM16, header_size=12))
    b("made-8bit-header36-11x4", bmp_deep(11, 4, 8, stripes(11, 4, 4), WARM16, header_size=36))
    b("made-rle8-end-of-bitmap-19x8", bmp_rle8(19, 8, bands(19, 8, 4), WARM16, cut=2))
    b("made-rle8-delta-13x6", bmp_rle8(13, 6, blobs(13, 6, 4), WARM16, delta_at=2))
    b("made-rle8-skips-21x9", bmp_rle8(21, 9, sparse(21, 9, 4), WARM16, skip_zeros=True))
    b("made-16bit-13x6", bmp_deep(13, 6, 16, deep_colours(13, 6)))
    b("made-16bit-565-fields-11x5", bmp_deep(11, 5, 16, deep_colours(11, 5), compression=3,
                                             masks=(0xF800, 0x7E0, 0x1F)))
    b("made-24bit-17x6", bmp_deep(17, 6, 24, deep_colours(17, 6)))
    b("made-24bit-topdown-9x4", bmp_deep(9, 4, 24, deep_colours(9, 4), top_down=True))
    b("made-32bit-alpha-15x5", bmp_deep(15, 5, 32, deep_colours(15, 5)))
    b("made-32bit-fields-v5-13x4", bmp_deep(13, 4, 32, deep_colours(13, 4), compression=3,
                                            masks=(0x3FF00000, 0xFFC00, 0x3FF), header_size=124))
    b("made-24bit-black-white-21x6",
      bmp_deep(21, 6, 24, lambda x, y: (250, 250, 245) if blobs(21, 6, 1)(x, y) else (8, 0, 12)))

    def g(name, data):
        write(os.path.join(ps_dir, name), data)

    g("made-mono-sizes123.png", printshop(blobs(88, 52, 1), (1, 2, 3), colour=False))
    g("made-mono-sizes13-two-small.png",
      printshop(bands(88, 52, 1), (1, 3), colour=False, small_count=2))
    g("made-colour-sizes123.cng", printshop(bands(88, 52, 4), (1, 2, 3), colour=True))
    g("made-colour-sizes12.cng", printshop(blobs(88, 52, 4), (1, 2), colour=True))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("sources", "made"):
        sys.exit(__doc__)
    (sources if sys.argv[1] == "sources" else made)(sys.argv[2])
