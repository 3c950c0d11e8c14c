// New Print Shop graphics. In the file a 1 bit is ink; in the store a 1 bit is paper.
//
//    0  header, 10 bytes: byte 0, byte 1, has_colour, size_mask, colour_offset (4), small_count (2)
//   10  small_count size-1 bitmaps, 572 raw bytes each (52 rows of 11)
//       size offsets, 8 bytes: of the packed size-2 and size-3 bitmaps, 0 when absent
//       packed size 2 (when size_mask bit 1), packed size 3 (when bit 2)
//       colour table at colour_offset, 12 bytes: offsets of the colour blocks of sizes 1, 2, 3
//       colour blocks: a length word (3 × the packed bytes of one bitmap), then planes 1, 2, 3 of
//       that size in the monochrome part's form
// With only size 1, the colour table starts right after the size-1 bitmap, over the size offsets.
//
// Packed bitmap: a length word L, then L bytes of runs that decode to exactly the bitmap:
//   1xxxxxxx  ((code & 0x7F) ^ 0x13) + 1 bytes of 0x00
//   011xxxxx  ((code & 0x1F) ^ 0x19) + 1 literal bytes follow
//   000xxxxx, 001xxxxx, 010xxxxx  ((code & 0x1F) ^ 0x15) + 1 bytes of 0xFF, 0x55, 0xAA
// The writer packs every row as literal runs of 22 bytes (code 0x6C).
//
// Beside each graphic the writer puts a name file, the graphic's name ending in "pnm": the first
// 15 characters of the graphic's name padded with spaces, and a zero byte.
#include "formats/printshop.h"

#include <cstdio>
#include <cstring>

#include "formats/little_endian.h"
#include "formats/printshop_colours.h"
#include "formats/printshop_fit.h"
#include "formats/whole_file.h"
#include "host/process/memory.h"
#include "image/image_store.h"
#include "image/palette.h"

constexpr uint8_t RUN_ZERO = 0x80;    // 1xxxxxxx
constexpr uint8_t RUN_KIND = 0x60;    // bits 6 and 5: 00, 01, 10 a fill, 11 a literal
constexpr uint8_t RUN_LITERAL = 0x60; // 011xxxxx
constexpr uint8_t FILL_BYTES[3] = {0xFF, 0x55, 0xAA};
constexpr uint8_t LITERAL_22 = 0x6C;
constexpr uint32_t LITERAL_SPAN = 22;

constexpr uint32_t SIZE_OFFSETS_BYTES = 8;
constexpr uint32_t COLOUR_TABLE_BYTES = 12;
constexpr uint32_t NAME_FILE_CHARS = 15;
// The first bytes of every Portable Network Graphics file, which shares the extension.
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

static PrintShopHeader decode_header(const uint8_t* b) {
    return PrintShopHeader{b[0], b[1], b[2], b[3], get32(b + 4), uint16_t(get16(b + 8))};
}

static void encode_header(const PrintShopHeader& h, uint8_t* b) {
    b[0] = h.byte0;
    b[1] = h.byte1;
    b[2] = h.has_colour;
    b[3] = h.size_mask;
    put32(b + 4, h.colour_offset);
    put16(b + 8, h.small_count);
}

static void invert(uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) b[i] = uint8_t(~b[i]);
}

static int overfilled(Reason* why, const char* what) {
    reason_set(why, "a run of the %s goes past its end", what);
    return 0;
}

// Reads one bitmap as read_size_bitmap does; `what` names it in the reason for a failure.
static int read_bitmap(ByteReader* in, int size, uint8_t* buffer, Reason* why, const char* what) {
    if (size < 1 || size > 3) return 0;
    const PrintShopSize& z = PRINTSHOP_SIZES[size - 1];
    if (size == 1) {
        if (byte_read(in, buffer, z.bitmap_bytes) != z.bitmap_bytes) {
            reason_set(why, "the data ends in the %s", what);
            return 0;
        }
    } else {
        uint8_t word[2];
        if (byte_read(in, word, 2) != 2) {
            reason_set(why, "the data ends before the %s", what);
            return 0;
        }
        uint32_t codes = get16(word); // code and literal bytes still to come
        uint32_t space = z.bitmap_bytes;
        uint8_t* out = buffer;
        while (codes > 0) {
            int code = byte_getc(in);
            if (code < 0) {
                reason_set(why, "the data ends in the %s", what);
                return 0;
            }
            --codes;
            uint32_t n;
            if (code & RUN_ZERO) {
                n = ((uint32_t(code) & 0x7F) ^ 0x13) + 1;
                if (n > space) return overfilled(why, what);
                std::memset(out, 0x00, n);
            } else if ((code & RUN_KIND) == RUN_LITERAL) {
                n = ((uint32_t(code) & 0x1F) ^ 0x19) + 1;
                if (n > space) return overfilled(why, what);
                if (n > codes) {
                    reason_set(why, "a run of the %s goes past the length of its codes", what);
                    return 0;
                }
                if (byte_read(in, out, n) != n) {
                    reason_set(why, "the data ends in the %s", what);
                    return 0;
                }
                codes -= n;
            } else {
                n = ((uint32_t(code) & 0x1F) ^ 0x15) + 1;
                if (n > space) return overfilled(why, what);
                std::memset(out, FILL_BYTES[(code & RUN_KIND) >> 5], n);
            }
            out += n;
            space -= n;
        }
        if (space) {
            reason_set(why, "the codes of the %s end before it is full", what);
            return 0;
        }
    }
    invert(buffer, z.bitmap_bytes);
    return 1;
}

int read_size_bitmap(ByteReader* in, int size, uint8_t* buffer, Reason* why) {
    char what[32];
    std::snprintf(what, sizeof what, "size-%d bitmap", size);
    return read_bitmap(in, size, buffer, why, what);
}

static void store_plane(const uint8_t* bitmap, const PrintShopSize& z, uint16_t plane) {
    for (uint16_t r = 0; r < z.height; ++r)
        image_put_row(bitmap + uint32_t(r) * z.row_bytes, r, plane);
}

ReadResult read_printshop(const uint8_t* bytes, size_t size, Reason* why) {
    ByteReader reader = byte_reader(bytes, size);
    ByteReader* in = &reader;
    uint8_t raw[PRINTSHOP_HEADER_BYTES];
    size_t got = byte_read(in, raw, sizeof raw);
    if (got >= sizeof PNG_SIGNATURE && std::memcmp(raw, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
        reason_set(why, "a Portable Network Graphics picture, not a Print Shop graphic");
        return READ_FAILED;
    }
    if (got != sizeof raw) {
        reason_set(why, "the data ends in the header of %u bytes", PRINTSHOP_HEADER_BYTES);
        return READ_FAILED;
    }
    PrintShopHeader h = decode_header(raw);
    int a = (h.size_mask & 4) ? 3 : (h.size_mask & 2) ? 2 : (h.size_mask & 1) ? 1 : 0;
    if (!a) {
        reason_set(why, "the header marks none of the three bitmap sizes");
        return READ_FAILED;
    }
    const PrintShopSize& z = PRINTSHOP_SIZES[a - 1];
    Buffer bitmap = buffer_alloc(z.bitmap_bytes);
    uint16_t planes = (h.has_colour && h.colour_offset) ? 4 : 1;
    if (!bitmap || !image_alloc(z.width, z.height, planes)) {
        reason_set(why, "cannot allocate memory");
        return READ_FAILED;
    }
    uint8_t* buf = bitmap.get();
    char what[48];

    // A colour graphic carries no colours: the palette is emptied so that none of the previous
    // picture's stay with it.
    palette_clear();
    if (planes == 1) {
        palette_set(0, 0, 0, 0);
        palette_set(1, 255, 255, 255);
    } else {
        uint8_t entry[4], word[2];
        byte_seek(in, uint32_t(h.colour_offset + 4u * uint32_t(a - 1)));
        if (byte_read(in, entry, 4) != 4) {
            reason_set(why, "the data ends before the colour table's entry for size %d", a);
            return READ_FAILED;
        }
        uint32_t block = get32(entry);
        if (!block) {
            reason_set(why, "the colour table has no block for size %d", a);
            return READ_FAILED;
        }
        byte_seek(in, block);
        if (byte_read(in, word, 2) != 2) {
            reason_set(why, "the data ends before the colour block of size %d", a);
            return READ_FAILED;
        }
        for (uint16_t p = 1; p < 4; ++p) {
            std::snprintf(what, sizeof what, "size-%d bitmap of colour plane %u", a, p);
            if (!read_bitmap(in, a, buf, why, what)) return READ_FAILED;
            store_plane(buf, z, p);
        }
    }

    std::snprintf(what, sizeof what, "size-%d bitmap", a);
    const uint32_t small_bytes = PRINTSHOP_SIZES[0].bitmap_bytes;
    if (a == 1) {
        if (h.small_count == 0) {
            reason_set(why, "the header counts no size-1 bitmap");
            return READ_FAILED;
        }
        byte_seek(in, PRINTSHOP_HEADER_BYTES);
        if (!read_bitmap(in, 1, buf, why, what)) return READ_FAILED;
    } else {
        // Seeking past the size-1 bitmaps fails exactly where reading them would: a file too short
        // for them is too short for the size offsets behind them.
        uint8_t offsets[SIZE_OFFSETS_BYTES];
        byte_seek(in, PRINTSHOP_HEADER_BYTES + small_bytes * h.small_count);
        if (byte_read(in, offsets, sizeof offsets) != sizeof offsets) {
            reason_set(why, "the data ends before the offsets of the sizes");
            return READ_FAILED;
        }
        uint32_t at = get32(offsets + 4 * (a - 2));
        if (!at) {
            reason_set(why, "the offsets of the sizes give no place for the size-%d bitmap", a);
            return READ_FAILED;
        }
        byte_seek(in, at);
        if (!read_bitmap(in, a, buf, why, what)) return READ_FAILED;
    }
    store_plane(buf, z, 0);
    return READ_COMPLETE;
}

ReadResult read_printshop(const char* path, Reason* why) {
    Buffer bytes;
    size_t size = 0;
    if (!read_whole_file(path, &bytes, &size, why)) return READ_FAILED;
    return read_printshop(bytes.get(), size, why);
}

uint32_t write_size_bitmap(int size, const uint8_t* bitmap, Target* out) {
    if (size < 1 || size > 3) return 0;
    const PrintShopSize& z = PRINTSHOP_SIZES[size - 1];
    if (size == 1) return target_append(out, bitmap, z.bitmap_bytes) ? z.file_bytes : 0;
    uint8_t word[2];
    put16(word, z.file_bytes);
    if (!target_append(out, word, 2)) return 0;
    // A row as literal runs of 22 bytes: the code, then the bytes.
    uint8_t packed[PRINTSHOP_SIZES[2].row_bytes + PRINTSHOP_SIZES[2].row_bytes / LITERAL_SPAN];
    const uint32_t row_out = z.row_bytes + z.row_bytes / LITERAL_SPAN;
    for (uint32_t r = 0; r < z.height; ++r) {
        const uint8_t* row = bitmap + r * z.row_bytes;
        uint8_t* p = packed;
        for (uint32_t x = 0; x < z.row_bytes; x += LITERAL_SPAN) {
            *p++ = LITERAL_22;
            std::memcpy(p, row + x, LITERAL_SPAN);
            p += LITERAL_SPAN;
        }
        if (!target_append(out, packed, row_out)) return 0;
    }
    return z.file_bytes;
}

// The name file's path: the graphic's with "pnm" for its last three characters. Empty when no
// memory can be had for it.
static Buffer name_file_path(const char* graphic) {
    size_t len = std::strlen(graphic);
    size_t stem = len < 3 ? 0 : len - 3;
    Buffer name = buffer_alloc(stem + 4);
    if (!name) return name;
    std::memcpy(name.get(), graphic, stem);
    std::memcpy(name.get() + stem, "pnm", 4);
    return name;
}

static const char* text_of(const Buffer& b) {
    return reinterpret_cast<const char*>(b.get());
}

int printshop_target_taken(const char* path, Reason* why) {
    // The old graphic is looked at as a reader would, so that a FIFO cannot hold the run.
    if (File old = file_open(path, "rb")) {
        uint8_t head[sizeof PNG_SIGNATURE];
        if (file_read(old.get(), head, sizeof head) == sizeof head &&
            std::memcmp(head, PNG_SIGNATURE, sizeof head) == 0) {
            reason_set(why, "a Portable Network Graphics picture of that name is in the way");
            return 1;
        }
    }
    Buffer name = name_file_path(path);
    if (!name) {
        reason_set(why, "cannot allocate memory");
        return 1;
    }
    int64_t size = file_size_at(text_of(name));
    if (size != FILE_ABSENT && size != NAME_FILE_CHARS + 1) {
        file_name_on_disk(reinterpret_cast<char*>(name.get())); // named as it is there
        reason_set(why, "%s is in the way and is not a 16-byte name file", text_of(name));
        return 1;
    }
    return 0;
}

int printshop_name_file_to(Target* out, const char* graphic, char* name_path, size_t cap) {
    size_t len = std::strlen(graphic);
    if (len + 1 > cap) return 0;
    std::memcpy(name_path, graphic, len + 1);
    std::memcpy(name_path + (len < 3 ? 0 : len - 3), "pnm", len < 3 ? 4 : 3);
    uint8_t content[NAME_FILE_CHARS + 1];
    std::memset(content, ' ', NAME_FILE_CHARS);
    std::memcpy(content, graphic, len < NAME_FILE_CHARS ? len : NAME_FILE_CHARS);
    content[NAME_FILE_CHARS] = 0;
    return target_append(out, content, sizeof content);
}

// The name file beside a graphic. 1 when it was written; else the reason is about it.
static int write_name_file(const char* graphic, Reason* why) {
    Buffer name = buffer_alloc(std::strlen(graphic) + 4);
    Target content;
    if (!name || !printshop_name_file_to(&content, graphic, reinterpret_cast<char*>(name.get()),
                                         std::strlen(graphic) + 4)) {
        reason_set(why, "cannot allocate memory");
        reason_about(why, graphic);
        return 0;
    }
    reason_about(why, text_of(name));
    File f = file_open(text_of(name), "wb");
    if (!f) return reason_write_failed(why);
    if (!file_outcome(file_put_later(f, std::move(content)), 1)) return reason_write_failed(why);
    reason_about(why, "");
    return 1;
}

// The three bitmaps of one plane, back to back in one block.
constexpr uint32_t PLANE_BITMAPS_BYTES = PRINTSHOP_SIZES[0].bitmap_bytes +
                                         PRINTSHOP_SIZES[1].bitmap_bytes +
                                         PRINTSHOP_SIZES[2].bitmap_bytes;

struct PlaneBitmaps {
    uint8_t* size[3];
};

static PlaneBitmaps plane_bitmaps(uint8_t* block) {
    return {{block, block + PRINTSHOP_SIZES[0].bitmap_bytes,
             block + PRINTSHOP_SIZES[0].bitmap_bytes + PRINTSHOP_SIZES[1].bitmap_bytes}};
}

static int fit_plane(const PrintShopFit& fit, uint16_t plane, const PlaneBitmaps& b) {
    return printshop_fit_plane(fit, plane, b.size[0], b.size[1], b.size[2]);
}

int write_printshop_to(Target* out, const char*, Reason* why) {
    uint16_t width, height, planes;
    image_info(&width, &height, &planes);
    DefaultColoursHeld held; // the planes mean default_palette's colours
    if (!printshop_bring_to_default_colours(&held)) {
        reason_set(why, "cannot allocate memory");
        return 0;
    }
    bool colour = planes == 4 && !held.one_colour;
    // Every plane is fitted once into all three sizes; a colour graphic's planes 1 to 3 are all
    // held, since its colour part is written size by size.
    Buffer bitmaps = buffer_alloc(size_t(PLANE_BITMAPS_BYTES) * (colour ? 4 : 1));
    if (!bitmaps) {
        reason_set(why, "cannot allocate memory");
        return 0;
    }
    PlaneBitmaps b[4];
    for (int p = 0; p < (colour ? 4 : 1); ++p)
        b[p] = plane_bitmaps(bitmaps.get() + size_t(p) * PLANE_BITMAPS_BYTES);
    build_pair_table();

    // The sizes written: up to the smallest that holds the picture unwidened, at least 1.
    int t = 3;
    if (width <= PRINTSHOP_SIZES[0].width && height <= PRINTSHOP_SIZES[0].height)
        t = 1;
    else if (width <= PRINTSHOP_SIZES[1].width && height <= PRINTSHOP_SIZES[1].height)
        t = 2;

    const uint32_t small_end = PRINTSHOP_HEADER_BYTES + PRINTSHOP_SIZES[0].file_bytes;
    const uint32_t size2_at = small_end + SIZE_OFFSETS_BYTES;
    const uint32_t size3_at = size2_at + 2 + PRINTSHOP_SIZES[1].file_bytes;
    const uint32_t mono_end = t == 1   ? small_end
                              : t == 2 ? size3_at
                                       : size3_at + 2 + PRINTSHOP_SIZES[2].file_bytes;

    PrintShopHeader h{0, 0, uint8_t(colour ? 1 : 0), uint8_t((1u << t) - 1), colour ? mono_end : 0,
                      1};
    uint8_t raw[PRINTSHOP_HEADER_BYTES];
    encode_header(h, raw);
    // A fitting without its row buffers would put a blank graphic in the target's place, so the
    // write fails instead and the old target stays; so does a target refused its memory.
    auto no_memory = [why] {
        reason_set(why, "cannot allocate memory");
        return 0;
    };
    if (!target_append(out, raw, sizeof raw)) return no_memory();
    // One fitting, one content box, for every plane.
    PrintShopFit fit;
    printshop_fit_begin(&fit, width, height);
    if (!fit_plane(fit, 0, b[0])) return no_memory();
    if (!write_size_bitmap(1, b[0].size[0], out)) return no_memory();
    uint8_t offsets[SIZE_OFFSETS_BYTES];
    put32(offsets, t >= 2 ? size2_at : 0);
    put32(offsets + 4, t == 3 ? size3_at : 0);
    if (!target_append(out, offsets, sizeof offsets)) return no_memory();
    for (int k = 2; k <= t; ++k)
        if (!write_size_bitmap(k, b[0].size[k - 1], out)) return no_memory();

    if (colour) {
        for (uint16_t p = 1; p < 4; ++p)
            if (!fit_plane(fit, p, b[p])) return no_memory();
        // The table is reserved first and filled in once the blocks' places are known.
        uint8_t table[COLOUR_TABLE_BYTES] = {};
        if (!target_write_at(out, h.colour_offset, table, sizeof table)) return no_memory();
        for (int k = 1; k <= t; ++k) {
            put32(table + 4 * (k - 1), uint32_t(out->size));
            uint8_t word[2];
            put16(word, 3u * PRINTSHOP_SIZES[k - 1].file_bytes);
            if (!target_append(out, word, 2)) return no_memory();
            for (uint16_t p = 1; p < 4; ++p)
                if (!write_size_bitmap(k, b[p].size[k - 1], out)) return no_memory();
        }
        if (!target_write_at(out, h.colour_offset, table, sizeof table)) return no_memory();
    }
    return 1;
}

int write_printshop(const char* path, Reason* why) {
    if (!write_target_file(path, write_printshop_to, why)) return 0;
    // The name file only beside a graphic that is in place. One that cannot be made leaves the
    // graphic written; the reason says so, about the name file.
    write_name_file(path, why);
    return 1;
}
