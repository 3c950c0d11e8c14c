// Windows bitmaps. The headers, their layouts and the forms the reader takes are in
// bmp_header.cpp, the rows' coding in bmp_rows.cpp and bmp_rle8.cpp, the pixels of 8 bits and
// more in bmp_pixels.cpp.
//
// Read: rows bottom row first, or top row first when the header's height is below 0. 1 and 4 bits
// per pixel as pictures of 1 and 4 planes in the table's colours. 8, 16, 24 and 32 bits per pixel
// are brought down to default_palette by the rule of colour_rule.h, a row at a time, into a
// picture of 4 planes; one whose pixels all come out black and white becomes a picture of one
// plane, black 0 and white 1.
//
// Written: the 14-byte file header ("BM", file size, 0, pixel-data offset) and the 40-byte
// information header (40, width, height, planes 1, bits 1 or 4, compression 0, and 0 in the
// image size, both resolutions, colours used and important colours). Colour table: colours ×
// blue, green, red, 0: black, white for 1 bit; 16 entries of the palette and default_palette
// past its count for 4 bits.
// Rows from the pixel-data offset, bottom row first, each (K × bits) rounded up to 4 bytes, K =
// (width + 7) / 8: 1 bit as the plane row itself, 4 bits as nibbles, the left pixel high and a
// nibble's bit k the pixel's bit in plane k. Pictures of 2 and 3 planes are written as 4-bit
// bitmaps.
//
// A picture of one plane is black (0) and white (1), whatever the table says: a 1-bit bitmap
// whose entry 0 is the lighter colour is stored with its bits inverted, so that it keeps its look.
#include "formats/bmp.h"

#include <cstring>

#include "formats/bmp_header.h"
#include "formats/bmp_pixels.h"
#include "formats/dither.h"
#include "formats/index_rows.h"
#include "formats/little_endian.h"
#include "formats/whole_file.h"
#include "host/process/memory.h"
#include "image/image_store.h"
#include "image/palette.h"

constexpr uint32_t BMP_HEADERS_BYTES = BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES;

static uint32_t round_up_4(uint32_t n) {
    return (n + 3) & ~3u;
}

// Reads the colour table's entries from where the file is; the first `keep` are kept in `kept`,
// entry_bytes each. 0 when the file ends before the last entry.
static int read_colour_table(ByteReader* in, const BmpHeader& h, uint32_t keep, uint8_t* kept) {
    uint32_t first = h.colours < keep ? h.colours : keep;
    if (byte_read(in, kept, h.entry_bytes * first) != h.entry_bytes * first) return 0;
    uint64_t dropped = uint64_t(h.entry_bytes) * (h.colours - first);
    if (dropped && in->at + dropped > in->size) return 0;
    byte_seek(in, in->at + dropped);
    return 1;
}

static uint32_t luminance(const uint8_t* entry) { // blue, green, red
    return 299u * entry[2] + 587u * entry[1] + 114u * entry[0];
}

// Sets the palette from the table's kept entries. A picture of one plane is black and white;
// 1 when its bits are to be inverted, entry 0 being the lighter colour. A deeper picture is
// brought down to default_palette.
static int set_palette(const BmpHeader& h, const uint8_t* table) {
    if (h.bits > 4) {
        deep_palette_set();
        return 0;
    }
    palette_clear();
    if (h.bits == 1) {
        palette_set(0, 0, 0, 0);
        palette_set(1, 255, 255, 255);
        return h.colours >= 2 && luminance(table) > luminance(table + h.entry_bytes);
    }
    for (uint32_t i = 0; i < h.colours && i < PALETTE_SIZE; ++i) {
        const uint8_t* e = table + h.entry_bytes * i;
        palette_set(uint16_t(i), e[2], e[1], e[0]);
    }
    return 0;
}

static void invert(uint8_t* row, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) row[i] = uint8_t(~row[i]);
}

// Says where the rows broke off: rows counted from 1 in the order the file stores them.
static void row_reason(const BmpHeader& h, const BmpRowState& s, Reason* why) {
    unsigned row = unsigned(s.row + 1), of = unsigned(h.rows);
    switch (s.fault) {
    case BMP_ROW_RUN_PAST_END:
        reason_set(why, "a run goes past the end of row %u of %u", row, of);
        break;
    case BMP_ROW_ABSOLUTE_PAST_END:
        reason_set(why, "an absolute run goes past the end of row %u of %u", row, of);
        break;
    case BMP_ROW_DELTA_PAST_COLUMN:
        reason_set(why, "a delta leads past the last column in row %u of %u", row, of);
        break;
    case BMP_ROW_DELTA_PAST_ROW:
        reason_set(why, "a delta leads past the last row in row %u of %u", row, of);
        break;
    case BMP_ROW_UNKNOWN_COMPRESSION:
        bmp_compression_reason(h, why);
        break;
    default:
        reason_set(why, "the data ends in row %u of %u", row, of);
        break;
    }
}

// A deep row's indices by --mono or --dither, through its colours. Kept out of the reader's
// loop, which the rule alone runs faster without.
[[gnu::noinline]] static void indices_by_options(const BmpPixels* px, const uint8_t* table,
                                                 const BmpHeader& h, ColourRows* colours,
                                                 uint8_t* rgb, const uint8_t* row, uint32_t width,
                                                 uint8_t* indices) {
    bmp_pixels_rgb_row(px, table, h.entry_bytes, h.colours, row, width, rgb);
    colour_rows_indices(colours, rgb, indices);
}

// Reads the bitmap from `file`, in memory or in pieces. The headers and the colour table are
// read from the window's first bytes; where they lead past them (or fail there), nothing is
// changed and `*undecided` is set: the file is to be read whole.
static ReadResult read_bmp_from(FileWindow* file, Reason* why, bool* undecided) {
    const uint8_t* head;
    size_t head_size = file_window_at(file, 0, SIZE_MAX, &head);
    ByteReader reader = byte_reader(head, head_size);
    ByteReader* in = &reader;
    const bool partly = file->bytes == nullptr && head_size < file->size;
    BmpHeader h;
    if (!read_bmp_header(in, &h, why)) {
        *undecided = partly && in->at >= head_size; // a read or a seek went past what is here
        return READ_FAILED;
    }
    const bool deep = h.bits > 4;
    uint8_t table[4 * BMP_DEEP_TABLE];
    if (!read_colour_table(in, h, deep ? BMP_DEEP_TABLE : PALETTE_SIZE, table)) {
        *undecided = partly;
        reason_set(why, "the file ends in its colour table");
        return READ_FAILED;
    }
    if (partly && in->at >= head_size) {
        *undecided = true;
        return READ_FAILED;
    }
    int inverted = set_palette(h, table);

    // From the pixel-data offset on; past the end, the first row fails.
    uint16_t width = uint16_t(h.width), height = uint16_t(h.rows);
    uint16_t planes = deep ? 4 : h.bits;
    // The blocks come as the rows do: a file that claims a large picture and ends early costs
    // only the rows it gave.
    if (!image_alloc_as_rows_come(width, height, planes)) {
        if (!image_fits(width, height, planes))
            reason_set(why,
                       "a %u x %u picture of %u bits per pixel is more than Quillet holds (%s)",
                       unsigned(width), unsigned(height), unsigned(h.bits), IMAGE_MAX_TEXT);
        else
            reason_set(why, "not enough memory for a %u x %u picture of %u bits per pixel",
                       unsigned(width), unsigned(height), unsigned(h.bits));
        return READ_FAILED;
    }
    if (!bmp_compression_taken(h)) { // a blank picture stays
        bmp_compression_reason(h, why);
        return READ_FAILED;
    }

    uint32_t k = (uint32_t(width) + 7) / 8;
    uint32_t row_size =
        deep ? round_up_4((uint32_t(width) * h.bits + 7) / 8) : round_up_4(k * planes);
    // Plane rows for a picture of 4 planes; a deep one's colour indices after them.
    uint32_t plane_room = planes == 4 ? 4 * k + (deep ? width : 0) : 0;
    // Coded rows store a little past the row, and take the file's last bytes from a copy.
    Buffer row = buffer_alloc(row_size + BMP_ROW_SLACK);
    Buffer plane_bytes = plane_room ? buffer_alloc(plane_room) : Buffer();
    if (!row || (plane_room && !plane_bytes)) { // a blank picture stays
        reason_set(why, "not enough memory for the row buffers");
        return READ_FAILED;
    }
    // A window on the file holds a plain row whole.
    if (!file_window_widen(file, row_size + BMP_TAIL_ROOM)) {
        reason_set(why, "not enough memory for the row buffers");
        return READ_FAILED;
    }
    uint8_t tail[BMP_TAIL_ROOM];
    BmpSource source = file->bytes ? bmp_source(file->bytes, size_t(file->size), tail, h.data_at)
                                   : bmp_source_file(file, tail, h.data_at);
    uint8_t* plane_rows[4] = {row.get()}; // one plane: the row buffer
    if (planes == 4)
        for (uint32_t p = 0; p < 4; ++p) plane_rows[p] = plane_bytes.get() + p * k;
    uint8_t* indices = deep ? plane_bytes.get() + 4 * k : nullptr;
    BmpPixels pixels;
    if (deep) bmp_pixels_begin(&pixels, h, table);
    // --mono and --dither work on the pixels' colours.
    const ColourOptions chosen = colour_options();
    const bool by_options = deep && (chosen.mono || chosen.dither);
    ColourRows colours;
    Buffer rgb = by_options ? buffer_alloc(size_t(width) * 3) : Buffer();
    if (by_options && (!rgb || !colour_rows_begin(&colours, width, chosen))) {
        reason_set(why, "not enough memory for the row buffers");
        return READ_FAILED;
    }

    // Plain rows are taken where the file holds them, but for those whose bits are inverted;
    // coded ones are decoded into the row buffer. `file_row` is the file's row.
    const bool in_place = (h.compression == BMP_PLAIN || h.compression == BMP_BITFIELDS) &&
                          !(planes == 1 && inverted);
    const uint8_t* file_row = row.get();
    // The file's row to the store's plane rows; 1 when a deep picture's row has a pixel that is
    // neither black nor white.
    auto to_planes = [&]() {
        if (deep) {
            if (by_options) {
                indices_by_options(&pixels, table, h, &colours, rgb.get(), file_row, width,
                                   indices);
                return planes_from_indices(indices, width, plane_rows);
            }
            return bmp_pixels_planes(&pixels, file_row, width, indices, plane_rows);
        }
        if (planes == 1 && inverted) invert(row.get(), k);
        if (planes == 4) bmp_split_row(file_row, k, plane_rows);
        return 0;
    };
    auto put = [&](uint32_t i) {
        uint16_t y = uint16_t(h.top_down ? i : height - 1 - i);
        if (planes == 1) {
            image_put_row(file_row, y, 0); // one plane: the file's row itself
            return;
        }
        for (uint16_t p = 0; p < planes; ++p) image_put_row(plane_rows[p], y, p);
    };
    int colourful = 0;
    // The file's row to the store: a 4-bit row split straight into the store's rows, any other
    // through the plane rows.
    auto store_row = [&](uint32_t i) {
        if (deep || planes != 4) {
            colourful |= to_planes();
            put(i);
            return;
        }
        uint16_t y = uint16_t(h.top_down ? i : height - 1 - i);
        uint8_t* rows[4];
        image_plane_rows(y, rows);
        bmp_split_row(file_row, k, rows);
        image_row_filled(y);
    };

    BmpRowState state{};
    state.height = height;
    ReadResult result = READ_COMPLETE;
    for (uint32_t i = 0; i < height; ++i) {
        if (in_place)
            file_row = bmp_plain_row(&source, row_size, &state);
        else if (!read_bmp_row(&source, h.compression, row_size, row.get(), &state))
            file_row = nullptr;
        if (!file_row) {
            row_reason(h, state, why);
            result = i ? READ_PARTIAL : READ_FAILED;
            break;
        }
        store_row(i);
        if (state.end_of_bitmap) {
            // The rows above are colour 0: stored only where that is not all 0 bits (a 1-bit
            // picture whose bits are inverted, an 8-bit table whose first colour is not black).
            std::memset(row.get(), 0, row_size);
            file_row = row.get();
            int blank_colourful = to_planes();
            bool zero = true;
            for (uint16_t p = 0; p < planes; ++p)
                for (uint32_t j = 0; j < k; ++j) zero = zero && plane_rows[p][j] == 0;
            if (!zero && i + 1 < height) {
                colourful |= blank_colourful;
                while (++i < height) put(i);
            }
            break;
        }
    }
    if (result != READ_FAILED && !image_take_all_blocks()) {
        image_free();
        reason_set(why, "not enough memory for a %u x %u picture of %u bits per pixel",
                   unsigned(width), unsigned(height), unsigned(h.bits));
        return READ_FAILED;
    }
    if (deep && result != READ_FAILED && !colourful) deep_keep_black_and_white();
    return result;
}

ReadResult read_bmp(const uint8_t* bytes, size_t size, Reason* why) {
    FileWindow file = file_window_memory(bytes, size);
    bool undecided = false;
    return read_bmp_from(&file, why, &undecided);
}

ReadResult read_bmp(const char* name, Reason* why) {
    File f;
    Buffer bytes;
    FileWindow source;
    if (!open_read_source(name, &f, &bytes, &source, why)) return READ_FAILED;
    bool undecided = false;
    ReadResult r = read_bmp_from(&source, why, &undecided);
    if (!undecided) return r;
    if (!read_source_whole(f.get(), &bytes, &source, why)) return READ_FAILED;
    return read_bmp_from(&source, why, &undecided);
}

int write_bmp_to(Target* out, const char*, Reason* why) {
    uint16_t width, height, planes;
    image_info(&width, &height, &planes);
    if (!width || !height || !planes) { // no picture: the old file stays
        reason_set(why, "no picture to write");
        return 0;
    }

    uint32_t k = width / 8u;
    uint32_t bits = planes == 1 ? 1 : 4;
    uint32_t colours = 1u << bits;
    uint32_t row_size = bits == 1 ? round_up_4(k) : 4 * k;
    uint32_t data_at = BMP_HEADERS_BYTES + 4 * colours;

    uint8_t h[BMP_HEADERS_BYTES + 4 * 16] = {};
    put16(h, BMP_TYPE);
    put32(h + 2, data_at + row_size * height);
    put32(h + 10, data_at);
    put32(h + 14, BMP_INFO_HEADER_BYTES);
    put32(h + 18, width);
    put32(h + 22, height);
    put16(h + 26, 1);
    put16(h + 28, bits);
    uint8_t* table = h + BMP_HEADERS_BYTES;
    if (bits == 1) {
        // Black and white whatever the palette says: the bits are the picture.
        std::memset(table + 4, 255, 3);
    } else {
        for (uint16_t i = 0; i < 16; ++i) {
            uint8_t rgb[3] = {default_palette[3 * i], default_palette[3 * i + 1],
                              default_palette[3 * i + 2]};
            palette_get(i, &rgb[0], &rgb[1], &rgb[2]); // untouched past the palette's count
            table[4 * i] = rgb[2];
            table[4 * i + 1] = rgb[1];
            table[4 * i + 2] = rgb[0];
        }
    }

    // The headers and then the rows, joined or copied straight from the store's rows into the
    // target, which has room for them all from the start unless it is written out as it is
    // built: it grows a row at a time.
    if (!target_reserve(out, out->size + data_at + size_t(row_size) * height) ||
        !target_append(out, h, data_at)) {
        reason_set(why, "cannot allocate memory");
        return 0;
    }
    for (uint32_t y = height; y-- > 0;) {
        uint8_t* row = target_grow(out, row_size);
        if (!row) {
            reason_set(why, "cannot allocate memory");
            return 0;
        }
        if (bits == 1) {
            std::memcpy(row, image_row_ptr(uint16_t(y), 0), k);
            std::memset(row + k, 0, row_size - k); // the row's bytes after K are 0
        } else {
            uint8_t* plane_rows[4];
            image_plane_rows(uint16_t(y), plane_rows);
            bmp_join_row(plane_rows, k, row);
        }
    }
    return 1;
}

int write_bmp(const char* name, Reason* why) {
    return write_target_file(name, write_bmp_to, why);
}
