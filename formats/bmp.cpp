// Windows bitmaps of 1 or 4 bits per pixel. Little-endian, unsigned fields.
//
// File header, 14 bytes:
//    0  "BM"             2  file size (4)     6  reserved 0 (2 × 2)     10  pixel-data offset (4)
// Information header from 14, read as 40 bytes whatever its size field says:
//   14  header size (4): 40 is written; when it is 40 or more the colour table follows the
//       header (108- and 124-byte headers are common), below 40 it is taken to be at 54
//   18  width (4), low 16 bits     22  height (4), low 16 bits (no top-down bitmaps)
//   26  planes 1 (2, not read)     28  bits per pixel (2): 1 or 4, the number of planes
//   30  compression (4): 0 plain, 2 run-length coded 4-bit (bmp_rows.cpp); written 0
//   34  image size, 38 and 42 pixels per metre (4 each): written 0, not read
//   46  colours used (4), low 16 bits; 0 means 2^bits     50  important colours, not read
// Colour table: colours × blue, green, red, 0. Written: black, white for 1 bit; 16 entries of
// the palette and default_palette past its count for 4 bits.
// Rows from the pixel-data offset, bottom row first, each (K × bits) rounded up to 4 bytes,
// K = (width + 7) / 8: 1 bit as the plane row itself, 4 bits as nibbles, the left pixel high
// and a nibble's bit k the pixel's bit in plane k. Pictures of 2 and 3 planes are written as
// 4-bit bitmaps.
#include "formats/bmp.h"

#include <cstring>

#include "formats/little_endian.h"
#include "formats/pcx.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "host/memory.h"

constexpr uint32_t BMP_FILE_HEADER_BYTES = 14;
constexpr uint32_t BMP_INFO_HEADER_BYTES = 40;
constexpr uint32_t BMP_HEADERS_BYTES = BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES;
constexpr uint32_t BMP_TYPE = 0x4D42; // "BM"

static uint32_t round_up_4(uint32_t n) {
    return (n + 3) & ~3u;
}

// Reads the colour table's `count` entries; the first 16 are kept in `kept` (4 bytes each).
// 0 when the file ends before the last entry.
static int read_colour_table(HostFile* in, uint32_t count, uint8_t* kept) {
    uint32_t first = count < PALETTE_SIZE ? count : PALETTE_SIZE;
    if (file_read(in, kept, 4 * first) != 4 * first) return 0;
    uint8_t dropped[1024];
    for (uint32_t left = 4 * (count - first); left;) {
        uint32_t n = left < sizeof dropped ? left : uint32_t(sizeof dropped);
        if (file_read(in, dropped, n) != n) return 0;
        left -= n;
    }
    return 1;
}

ReadResult read_bmp(const char* name, Reason* why) {
    File f = file_open(name, "rb");
    if (!f) {
        reason_from_file(why);
        return READ_FAILED;
    }
    HostFile* in = f.get();
    uint8_t h[BMP_HEADERS_BYTES];
    if (file_read(in, h, sizeof h) != sizeof h || get16(h) != BMP_TYPE) return READ_FAILED;
    uint32_t bits = get16(h + 28);
    if (bits != 1 && bits != 4) return READ_FAILED;

    uint16_t width = uint16_t(get32(h + 18));
    uint16_t height = uint16_t(get32(h + 22));
    uint16_t planes = uint16_t(bits);
    uint32_t compression = get32(h + 30);
    uint32_t colours = get16(h + 46);
    if (colours == 0) colours = 1u << bits;

    // A longer header (108 or 124 bytes) comes before the colours, not over them.
    uint64_t table_at = BMP_HEADERS_BYTES;
    uint32_t header_size = get32(h + 14);
    if (header_size >= BMP_INFO_HEADER_BYTES)
        table_at = uint64_t(BMP_FILE_HEADER_BYTES) + header_size;
    if (table_at != BMP_HEADERS_BYTES &&
        (table_at > UINT32_MAX || !file_seek(in, uint32_t(table_at))))
        return READ_FAILED;
    uint8_t table[4 * PALETTE_SIZE];
    if (!read_colour_table(in, colours, table)) return READ_FAILED;

    palette_clear();
    for (uint32_t i = 0; i < colours && i < PALETTE_SIZE; ++i)
        palette_set(uint16_t(i), table[4 * i + 2], table[4 * i + 1], table[4 * i]);

    file_seek(in, get32(h + 10)); // past the end, the first row fails
    if (!image_alloc(width, height, planes)) return READ_FAILED;

    uint32_t k = (uint32_t(width) + 7) / 8;
    uint32_t row_size = round_up_4(k * planes);
    Buffer row = buffer_alloc(row_size);
    Buffer plane_bytes = planes == 4 ? buffer_alloc(4 * k) : Buffer();
    if (!row || (planes == 4 && !plane_bytes)) return READ_FAILED; // a blank picture stays
    uint8_t* plane_rows[4] = {};
    if (planes == 4)
        for (uint32_t p = 0; p < 4; ++p) plane_rows[p] = plane_bytes.get() + p * k;

    BmpRowState state{0, 0};
    uint32_t stored = 0;
    for (uint32_t y = height; y-- > 0;) {
        if (!read_bmp_row(in, compression, row_size, row.get(), &state))
            return stored ? READ_PARTIAL : READ_FAILED;
        if (planes == 1) {
            image_put_row(row.get(), uint16_t(y), 0);
        } else {
            bmp_split_row(row.get(), k, plane_rows);
            for (uint16_t p = 0; p < 4; ++p) image_put_row(plane_rows[p], uint16_t(y), p);
        }
        ++stored;
        if (state.end_of_bitmap) break; // the rows above stay colour 0
    }
    return READ_COMPLETE;
}

int write_bmp(const char* name, Reason* why) {
    File f = file_open(name, "wb");
    if (!f) {
        reason_from_file(why);
        return 0;
    }
    uint16_t width, height, planes;
    image_info(&width, &height, &planes);
    if (!width || !height || !planes) return 0; // no picture: the old file stays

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

    HostFile* out = f.get();
    if (file_write(out, h, data_at) != data_at) return 0;
    Buffer row = buffer_alloc(row_size);
    Buffer plane_bytes = bits == 4 ? buffer_alloc(planes * k) : Buffer();
    if (!row || (bits == 4 && !plane_bytes)) return 0;
    std::memset(row.get(), 0, row_size);
    const uint8_t* plane_rows[4] = {};
    if (bits == 4)
        for (uint16_t p = 0; p < planes; ++p) plane_rows[p] = plane_bytes.get() + p * k;

    for (uint32_t y = height; y-- > 0;) {
        if (bits == 1) {
            image_get_row(uint16_t(y), 0, row.get()); // the bytes after K stay 0
        } else {
            for (uint16_t p = 0; p < planes; ++p)
                image_get_row(uint16_t(y), p, plane_bytes.get() + p * k);
            bmp_join_row(plane_rows, k, row.get());
        }
        if (file_write(out, row.get(), row_size) != row_size) return 0;
    }
    return file_commit(f);
}
