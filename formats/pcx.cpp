// PCX pictures: read of 1 bit per pixel in 1 to 4 planes, 2, 4 or 8 bits in 1 plane and 8 bits
// in 3, run-length coded or not; written of 1 bit per pixel in 1 to 4 planes, run-length coded.
//
// Header, 128 bytes, little-endian words:
//    0  manufacturer 10        1  version 0, 2, 3, 4 or 5
//    2  encoding 0 (plain lines) or 1 (run-length coded)       3  bits per pixel in each plane
//    4  window left, top, right, bottom (4 words): width = right - left + 1, height likewise,
//       both modulo 65536
//   12  horizontal and vertical resolution (written as width and height, never read)
//   16  colour map, 16 × R, G, B (read for version 2, 4 or 5 with 2 to 4 planes, and for the
//       packed pixels of 2 or 4 bits, of which 2 bits take its first four colours)
//   64  reserved 0            65  planes            66  bytes per line L (decoded length of a line)
//   68  palette information 2 70  filler: "from " and the first 53 characters of the name
//
// Data from offset 128: each row top first, within it each plane from 0 up, one line that
// decodes to L bytes; only the first (width × bits + 7) / 8 hold the picture.
// Coding: a byte 11xxxxxx is a count (0..63) of copies of the byte after it; 00xxxxxx and
// 10xxxxxx stand for themselves. A run may go on into the next line, across rows too. Plain
// lines (encoding 0) are their L bytes as they are.
// Planes of 1 bit are the store's planes and keep the header's colours. The other forms are
// brought down to default_palette by the rule of colour_rule.h, a row at a time, and kept as one
// plane, black and white, when every pixel comes out so: packed pixels (the leftmost in the high
// bits) through the colour map, 8 bits through the 256-colour table that ends the file (the byte
// 12 and 256 × R, G, B), 8 bits in 3 planes as red, green and blue lines.
// The writer codes each line straight into the target: runs of 2..63 equal bytes as a
// count and the value; a lone byte of 0x40 or more as 0xC1 and the byte; a line's filler byte (L =
// K + 1 when K is odd) as 0xC1 0x00.
#include "formats/pcx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/dither.h"
#include "formats/index_rows.h"
#include "formats/little_endian.h"
#include "formats/pcx_pixels.h"
#include "formats/pcx_runs.h"
#include "formats/whole_file.h"
#include "host/process/memory.h"
#include "image/image_store.h"
#include "image/palette.h"

constexpr int PCX_HEADER_BYTES = 128;
constexpr size_t PCX_NAME_CHARS = 53;
// The coded data's last bytes, decoded from a copy: more than the decoder reads past what it is
// given, and more than its whole blocks of 64 codes need.
constexpr size_t PCX_TAIL_BYTES = 1024;
constexpr size_t PCX_WINDOW_BYTES = 16384;

// Which header the reader takes; says why it does not.
static bool header_accepted(const uint8_t* h, Reason* why) {
    static const char takes[] = "Quillet reads PCX pictures of 1 bit per pixel in 1 to 4 planes, "
                                "of 2, 4 or 8 bits in 1 plane and of 8 bits in 3";
    uint8_t version = h[1], bits = h[3], planes = h[65];
    if (h[0] != 10) {
        reason_set(why, "not a PCX picture");
    } else if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5) {
        reason_set(why, "version %u; Quillet reads PCX pictures of version 0, 2, 3, 4 or 5",
                   unsigned(version));
    } else if (h[2] > 1) {
        reason_set(why,
                   "encoding %u; Quillet reads PCX pictures of encoding 0 (plain) or 1 "
                   "(run-length coded)",
                   unsigned(h[2]));
    } else if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
        reason_set(why, "%u bits per pixel; %s", unsigned(bits), takes);
    } else if (bits == 1 && (planes < 1 || planes > 4)) {
        reason_set(why, "%u planes; %s", unsigned(planes), takes);
    } else if (bits != 1 && !pcx_deep_form(bits, planes)) {
        reason_set(why, "%u bits per pixel in %u planes; %s", unsigned(bits), unsigned(planes),
                   takes);
    } else {
        return true;
    }
    return false;
}

static void set_pcx_palette(const uint8_t* h, uint16_t planes) {
    uint8_t version = h[1];
    if (h[3] != 1) {
        deep_palette_set();
    } else if (planes == 1) {
        // A black-and-white picture is black and white whatever its colour map says.
        palette_set(0, 0, 0, 0);
        palette_set(1, 255, 255, 255);
    } else if (version == 2 || version == 4 || version == 5) {
        const uint8_t* map = h + 16;
        for (uint16_t i = 0; i < 16; ++i)
            palette_set(i, map[3 * i], map[3 * i + 1], map[3 * i + 2]);
    }
    // Versions 0 and 3 carry no colours: the palette stays empty.
}

// Plain lines: the bytes as they are, up to `want` of them.
static PcxDecoded copy_plain(const uint8_t* in, size_t n, uint8_t* out, size_t want) {
    size_t c = n < want ? n : want;
    std::memcpy(out, in, c);
    return PcxDecoded{c, c};
}

// How the store holds the picture, for the reasons: a deep picture in sixteen colours, whatever
// planes its file has.
struct HeldAs {
    char text[16];
};
static HeldAs held_as(uint16_t planes, bool deep) {
    HeldAs h;
    if (deep)
        std::snprintf(h.text, sizeof h.text, "16 colours");
    else
        std::snprintf(h.text, sizeof h.text, "%u planes", unsigned(planes));
    return h;
}

static void size_refused(uint16_t width, uint16_t height, uint16_t planes, bool deep, Reason* why) {
    HeldAs held = held_as(planes, deep);
    if (width == 0)
        reason_set(why, "width 0 is less than 1");
    else if (width > IMAGE_MAX_WIDTH)
        reason_set(why, "width %u is more than %u", unsigned(width), unsigned(IMAGE_MAX_WIDTH));
    else if (height == 0)
        reason_set(why, "height 0 is less than 1");
    else if (!image_fits(width, height, planes))
        reason_set(why, "a picture of %u x %u in %s is more than Quillet holds (%s)",
                   unsigned(width), unsigned(height), held.text, IMAGE_MAX_TEXT);
    else
        reason_set(why, "not enough memory for a picture of %u x %u in %s", unsigned(width),
                   unsigned(height), held.text);
}

// A deep row's indices by --mono or --dither, through its colours. Kept out of the reader's
// loop, which the rule alone runs faster without.
[[gnu::noinline]] static void indices_by_options(const PcxPixels* px, const uint8_t* header,
                                                 const uint8_t* end_table, ColourRows* colours,
                                                 uint8_t* rgb, const uint8_t* lines,
                                                 uint32_t line_bytes, uint32_t width,
                                                 uint8_t* indices) {
    pcx_pixels_rgb_row(px, header, end_table, lines, line_bytes, width, rgb);
    colour_rows_indices(colours, rgb, indices);
}

// Reads the picture from `file`, in memory or through a window on a large file.
static ReadResult read_pcx_from(FileWindow* file, Reason* why) {
    const uint8_t* head;
    if (file_window_at(file, 0, PCX_HEADER_BYTES, &head) < PCX_HEADER_BYTES) {
        reason_set(why, "the file ends in its header");
        return READ_FAILED;
    }
    uint8_t h[PCX_HEADER_BYTES]; // kept: a window moves on
    std::memcpy(h, head, sizeof h);
    if (!header_accepted(h, why)) return READ_FAILED;

    uint16_t width = uint16_t(get16(h + 8) - get16(h + 4) + 1);
    uint16_t height = uint16_t(get16(h + 10) - get16(h + 6) + 1);
    const uint8_t bits = h[3], file_planes = h[65];
    const bool deep = bits != 1, coded = h[2] == 1;
    uint32_t line_bytes = get16(h + 66);
    uint32_t picture_bytes = pcx_line_bytes_needed(bits, width);
    // A line shorter than the picture's row would leave part of every row unread.
    if (line_bytes < picture_bytes) {
        reason_set(why, "bytes per line %u is less than the width needs (%u)", unsigned(line_bytes),
                   unsigned(picture_bytes));
        return READ_FAILED;
    }
    uint8_t end_table[768];
    if (bits == 8 && file_planes == 1) {
        const uint8_t* last = nullptr;
        if (file->size >= PCX_END_TABLE_BYTES &&
            file_window_at(file, file->size - PCX_END_TABLE_BYTES, PCX_END_TABLE_BYTES, &last) <
                PCX_END_TABLE_BYTES)
            last = nullptr;
        if (!pcx_end_table_in(last, file->size, end_table, why)) return READ_FAILED;
    }
    const uint64_t size = file->size;

    uint16_t planes = deep ? 4 : file_planes;
    palette_clear();
    if (!image_alloc_unfilled(width, height, planes)) {
        size_refused(width, height, planes, deep, why);
        return READ_FAILED;
    }
    set_pcx_palette(h, planes);
    // The decoded lines gather in a window of at least one unit, and leave it for the store
    // whenever it fills: a unit is a plane line, or the lines of a whole row of a deep picture,
    // which goes to the store as its colour indices split into four planes. The data is decoded
    // where it lies but for its last bytes, which are decoded from a copy with room after them
    // (the decoder may read a little past what it is given), and a deep picture's plane rows and
    // indices come last: one block, which a writer's block takes over afterwards.
    uint32_t unit = deep ? line_bytes * file_planes : line_bytes;
    size_t window_bytes = unit > PCX_WINDOW_BYTES ? unit : PCX_WINDOW_BYTES;
    size_t window_room = window_bytes + PCX_DECODE_WRITE_SLACK;
    size_t tail_room = PCX_TAIL_BYTES + 2 + PCX_DECODE_READ_SLACK;
    uint32_t k = (uint32_t(width) + 7) / 8;
    Buffer buffers = buffer_alloc(window_room + tail_room + (deep ? 4 * size_t(k) + width : 0));
    if (!buffers) {
        image_free();
        reason_set(why, "not enough memory for a picture of %u x %u in %s", unsigned(width),
                   unsigned(height), held_as(planes, deep).text);
        return READ_FAILED;
    }
    uint8_t* tail = buffers.get() + window_room;
    uint8_t* plane_rows[4] = {};
    uint8_t* indices = nullptr;
    PcxPixels pixels;
    if (deep) {
        uint8_t* rows = tail + tail_room;
        for (int p = 0; p < 4; ++p) plane_rows[p] = rows + p * k;
        indices = rows + 4 * k;
        pcx_pixels_begin(&pixels, h, end_table);
    }
    // --mono and --dither work on the pixels' colours.
    const ColourOptions chosen = colour_options();
    const bool by_options = deep && (chosen.mono || chosen.dither);
    ColourRows colours;
    Buffer rgb = by_options ? buffer_alloc(size_t(width) * 3) : Buffer();
    if (by_options && (!rgb || !colour_rows_begin(&colours, width, chosen))) {
        image_free();
        reason_set(why, "not enough memory for a picture of %u x %u in %s", unsigned(width),
                   unsigned(height), held_as(planes, deep).text);
        return READ_FAILED;
    }

    // The coded data ends where the 256-colour table begins: a picture cut short must not take
    // the table's bytes for its last rows.
    const size_t data_end =
        size_t(size - (bits == 8 && file_planes == 1 ? PCX_END_TABLE_BYTES : 0));
    uint64_t at = PCX_HEADER_BYTES; // the file's offset of in[0] before the tail
    const uint8_t* in = nullptr;    // in[0, left) is still to decode
    size_t left = data_end - PCX_HEADER_BYTES;
    bool at_end = false; // the data's last bytes are in the tail
    uint8_t* w = buffers.get();
    size_t held = 0; // decoded bytes in the window
    uint32_t units = deep ? uint32_t(height) : uint32_t(height) * planes, stored = 0;
    uint16_t row = 0, plane = 0; // of the next unit to store
    int colourful = 0;
    ReadResult result = READ_COMPLETE;
    while (stored < units) {
        // Near the end the rest goes to the tail, where the decoder may read past it. Before,
        // it is given all but the last PCX_TAIL_BYTES, at least a whole code.
        size_t n = left;
        if (!at_end) {
            // Where the file's bytes lie; a window refills when less than a tail is ahead.
            const size_t want = PCX_TAIL_BYTES + 2 + PCX_DECODE_READ_SLACK;
            size_t ready = file_window_at(file, at, want, &in);
            if (ready < want && ready < left) left = ready; // the file turned out shorter
            if (left < PCX_TAIL_BYTES + 2) {
                std::memcpy(tail, in, left);
                in = tail;
                at_end = true;
                n = left;
            } else {
                n = left - PCX_TAIL_BYTES;
                if (ready - PCX_DECODE_READ_SLACK < n) n = ready - PCX_DECODE_READ_SLACK;
            }
        }
        PcxDecoded d = coded ? pcx_decode(in, n, w + held, window_bytes - held)
                             : copy_plain(in, n, w + held, window_bytes - held);
        if (at_end)
            in += d.taken;
        else
            at += d.taken;
        left -= d.taken;
        held += d.made;
        uint32_t whole = uint32_t(std::min<size_t>(held / unit, units - stored));
        if (deep) {
            for (uint32_t i = 0; i < whole; ++i) {
                if (by_options) {
                    indices_by_options(&pixels, h, end_table, &colours, rgb.get(),
                                       w + size_t(i) * unit, line_bytes, width, indices);
                    colourful |= planes_from_indices(indices, width, plane_rows);
                } else {
                    colourful |= pcx_pixels_planes(&pixels, w + size_t(i) * unit, line_bytes, width,
                                                   indices, plane_rows);
                }
                for (uint16_t p = 0; p < 4; ++p) image_put_row(plane_rows[p], uint16_t(row + i), p);
            }
            stored += whole;
            row = uint16_t(stored);
        } else {
            image_put_lines(w, line_bytes, row, plane, whole);
            stored += whole;
            row = uint16_t(stored / planes), plane = uint16_t(stored % planes);
        }
        size_t from = size_t(whole) * unit;
        std::memmove(w, w + from, held - from);
        held -= from;
        if (at_end && d.taken == 0 && stored < units) {
            // The data ended (or broke off) in the line under way, which is not stored.
            reason_set(why, "the data ends in row %u of %u", unsigned(row) + 1, unsigned(height));
            result = stored ? READ_PARTIAL : READ_FAILED;
            image_clear_from(row, plane); // the lines not read hold 0, as a new store's do
            break;
        }
    }
    // The blocks came as the lines did: a block that could not be had loses the picture.
    if (result != READ_FAILED && !image_take_all_blocks()) {
        size_refused(width, height, planes, deep, why); // it fits: so, not enough memory
        image_free();
        return READ_FAILED;
    }
    if (deep && result != READ_FAILED && !colourful) deep_keep_black_and_white();
    return result;
}

ReadResult read_pcx(const uint8_t* bytes, size_t size, Reason* why) {
    FileWindow file = file_window_memory(bytes, size);
    return read_pcx_from(&file, why);
}

ReadResult read_pcx(const char* name, Reason* why) {
    File f;
    Buffer bytes;
    FileWindow source;
    if (!open_read_source(name, &f, &bytes, &source, why)) return READ_FAILED;
    return read_pcx_from(&source, why);
}

int write_pcx_to(Target* out, const char* name, Reason* why) {
    uint16_t width, height, planes;
    image_info(&width, &height, &planes);
    if (!width || !height || !planes) { // no picture: the old file stays
        reason_set(why, "no picture to write");
        return 0;
    }

    uint32_t k = width / 8u;
    uint32_t line_bytes = ((uint32_t(width) + 15) / 16) * 2;
    uint8_t h[PCX_HEADER_BYTES] = {};
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 1;
    put16(h + 8, width - 1u);
    put16(h + 10, height - 1u);
    put16(h + 12, width);
    put16(h + 14, height);
    std::memcpy(h + 16, default_palette, sizeof default_palette);
    for (uint16_t i = 0; i < palette_count(); ++i)
        palette_get(i, &h[16 + 3 * i], &h[17 + 3 * i], &h[18 + 3 * i]);
    h[65] = uint8_t(planes);
    put16(h + 66, line_bytes);
    put16(h + 68, 2);
    std::memcpy(h + 70, "from ", 5);
    size_t name_len = std::strlen(name);
    std::memcpy(h + 75, name, name_len < PCX_NAME_CHARS ? name_len : PCX_NAME_CHARS);

    // The header and then each line, coded straight from the store's row into the target,
    // which has room for the longest coding from the start unless it is written out as it is
    // built: a row is given room for its longest coding, and what it did not need is given back.
    size_t row_room = size_t(planes) * pcx_coded_room(k);
    size_t longest = out->size + sizeof h + size_t(height) * row_room;
    Buffer ends_block = buffer_alloc(pcx_code_scratch_room(k));
    auto* ends = reinterpret_cast<uint64_t*>(ends_block.get());
    if (!ends_block || !target_reserve(out, longest) || !target_append(out, h, sizeof h)) {
        reason_set(why, "cannot allocate memory");
        return 0;
    }
    bool filler = line_bytes > k;
    for (uint32_t row = 0; row < height; ++row) {
        uint8_t* coded = target_grow(out, row_room);
        if (!coded) {
            reason_set(why, "cannot allocate memory");
            return 0;
        }
        uint8_t* lines[4];
        image_plane_rows(uint16_t(row), lines);
        size_t held = 0;
        for (uint16_t plane = 0; plane < planes; ++plane)
            held += pcx_code_line(lines[plane], k, filler, coded + held, ends);
        target_give_back(out, row_room - held);
    }
    return 1;
}

int write_pcx(const char* name, Reason* why) {
    return write_target_file(name, write_pcx_to, why);
}
