/*
 * Turns stored rows of 8, 16, 24 or 32 bits per pixel into palette indices, plane rows or red,
 * green, blue bytes. bmp_pixels_begin has to run first: it fills the BmpPixels that the row
 * functions read, with an index for each 8-bit value and a mask, shift and width for each colour
 * field. The plane path goes through the indices except at 8 bits, while the RGB path skips the
 * palette and takes table colours or widened fields directly.
 */
#include "formats/bmp_pixels.h"

#include <cstring>

namespace {

// A field's place and width from its mask: from its lowest set bit to its highest, so that the
// value taken out never passes the width's top.
void set_field(BmpPixels* px, int c, uint32_t mask) {
    px->mask[c] = mask;
    // The builtins are undefined for 0, so an empty mask gets shift 0 and width 0. Mask 03E0 has 5
    // zero bits below it and 22 above it in 32 bits: shift 5, width 32 - 22 - 5 = 5.
    px->shift[c] = mask ? uint8_t(__builtin_ctz(mask)) : 0;
    px->field_bits[c] = mask ? uint8_t(32 - __builtin_clz(mask) - px->shift[c]) : 0;
    if (px->field_bits[c] <= 8)
        for (uint32_t v = 0; v < 256; ++v) px->widened[c][v] = widen_field(v, px->field_bits[c]);
}

inline uint8_t field(const BmpPixels* px, int c, uint32_t pixel) {
    uint32_t v = (pixel & px->mask[c]) >> px->shift[c];
    // A field of up to 8 bits has a value below 256, so it stays inside its table; a wider one is
    // widened afresh for each pixel.
    return px->field_bits[c] <= 8 ? px->widened[c][v] : widen_field(v, px->field_bits[c]);
}

// Pixels of BYTES little-endian bytes whose colours the masks give: their fields widened into
// red, green and blue lines a stretch at a time, each stretch brought down at once.
template <int BYTES>
void field_row(BmpPixels* px, const uint8_t* row, uint32_t width, uint8_t* out) {
    constexpr uint32_t STRETCH = 256;
    uint8_t lines[3][STRETCH];
    for (uint32_t x = 0; x < width; x += STRETCH) {
        // The last stretch may be short: a width of 600 goes as 256, 256 and 88.
        uint32_t n = width - x < STRETCH ? width - x : STRETCH;
        for (uint32_t i = 0; i < n; ++i, row += BYTES) {
            uint32_t v = uint32_t(row[0]) | uint32_t(row[1]) << 8;
            if (BYTES == 4) v |= uint32_t(row[2]) << 16 | uint32_t(row[3]) << 24;
            for (int c = 0; c < 3; ++c) lines[c][i] = field(px, c, v);
        }
        nearest_colours_of_lines(lines[0], lines[1], lines[2], n, out + x);
    }
}

} // namespace

void bmp_pixels_begin(BmpPixels* px, const BmpHeader& h, const uint8_t* table) {
    px->bits = h.bits;
    // Values past the table are black, which is index 0.
    std::memset(px->table.index_of, 0, sizeof px->table.index_of);
    if (h.bits == 8) {
        // The header can claim up to 65535 colours, but index_of has a place only for what a byte
        // can name.
        uint32_t n = h.colours < BMP_DEEP_TABLE ? h.colours : BMP_DEEP_TABLE;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = table + h.entry_bytes * i;
            px->table.index_of[i] = nearest_default_colour(e[2], e[1], e[0]);
        }
        value_indices_begin(&px->table);
    }
    for (int c = 0; c < 3; ++c) set_field(px, c, h.masks[c]);
    // With exactly these masks the fields are whole bytes, so rows can skip the masking and
    // widening.
    px->plain_bytes =
        h.bits == 32 && h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF;
}

void bmp_pixels_row(BmpPixels* px, const uint8_t* row, uint32_t width, uint8_t* indices) {
    switch (px->bits) {
    case 8:
        for (uint32_t x = 0; x < width; ++x) indices[x] = px->table.index_of[row[x]];
        break;
    case 16:
        field_row<2>(px, row, width, indices);
        break;
    case 24:
        nearest_colours_of_pixels(row, 3, width, indices);
        break;
    case 32:
        if (px->plain_bytes)
            nearest_colours_of_pixels(row, 4, width, indices);
        else
            field_row<4>(px, row, width, indices);
        break;
    // Other depths leave `indices` as it was.
    default:
        break;
    }
}

int bmp_pixels_planes(BmpPixels* px, const uint8_t* row, uint32_t width, uint8_t* indices,
                      uint8_t* const planes[4]) {
    // Here `indices` is not written: the planes come straight from the row's values.
    if (px->bits == 8) return planes_from_values(row, width, px->table, planes);
    bmp_pixels_row(px, row, width, indices);
    return planes_from_indices(indices, width, planes);
}

void bmp_pixels_rgb_row(const BmpPixels* px, const uint8_t* table, uint32_t entry_bytes,
                        uint32_t colours, const uint8_t* row, uint32_t width, uint8_t* rgb) {
    for (uint32_t x = 0; x < width; ++x, rgb += 3) {
        switch (px->bits) {
        case 8: {
            const uint8_t* e = table + size_t(entry_bytes) * row[x];
            // The entry's bytes are read only for values below `colours`; with 16 colours, value
            // 20 gives black.
            bool in_table = row[x] < colours; // a byte never passes BMP_DEEP_TABLE
            rgb[0] = in_table ? e[2] : 0, rgb[1] = in_table ? e[1] : 0,
            rgb[2] = in_table ? e[0] : 0;
            break;
        }
        case 24:
            rgb[0] = row[3 * x + 2], rgb[1] = row[3 * x + 1], rgb[2] = row[3 * x];
            break;
        case 16:
        case 32: {
            const uint8_t* p = row + x * (px->bits / 8u);
            uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            if (px->bits == 32) v |= uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            for (int c = 0; c < 3; ++c) rgb[c] = field(px, c, v);
            break;
        }
        default:
            rgb[0] = rgb[1] = rgb[2] = 0;
            break;
        }
    }
}
