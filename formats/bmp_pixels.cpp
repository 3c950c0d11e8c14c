#include "formats/bmp_pixels.h"

#include <cstring>

namespace {

// A field's place and width from its mask: from its lowest set bit to its highest, so that the
// value taken out never passes the width's top.
void set_field(BmpPixels* px, int c, uint32_t mask) {
    px->mask[c] = mask;
    px->shift[c] = mask ? uint8_t(__builtin_ctz(mask)) : 0;
    px->field_bits[c] = mask ? uint8_t(32 - __builtin_clz(mask) - px->shift[c]) : 0;
    if (px->field_bits[c] <= 8)
        for (uint32_t v = 0; v < 256; ++v) px->widened[c][v] = widen_field(v, px->field_bits[c]);
}

inline uint8_t field(const BmpPixels* px, int c, uint32_t pixel) {
    uint32_t v = (pixel & px->mask[c]) >> px->shift[c];
    return px->field_bits[c] <= 8 ? px->widened[c][v] : widen_field(v, px->field_bits[c]);
}

// Pixels of blue, green, red bytes, STEP bytes apart. Clip art repeats a colour along a row, so
// a pixel like the one before it costs one comparison.
template <int STEP>
void colour_bytes_row(ColourMemo* memo, const uint8_t* row, uint32_t width, uint8_t* out) {
    const uint8_t* cubes = colour_cube_index();
    uint32_t last = ~0u; // no colour of 24 bits
    uint8_t index = 0;
    for (uint32_t x = 0; x < width; ++x, row += STEP) {
        uint32_t rgb = uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0];
        if (rgb != last) {
            last = rgb;
            index = colour_memo_nearest(memo, cubes, rgb);
        }
        out[x] = index;
    }
}

// Pixels of BYTES little-endian bytes whose colours the masks give.
template <int BYTES>
void field_row(BmpPixels* px, const uint8_t* row, uint32_t width, uint8_t* out) {
    auto pixel_at = [](const uint8_t* p) {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        if (BYTES == 4) v |= uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return v;
    };
    const uint8_t* cubes = colour_cube_index();
    uint32_t last = width ? ~pixel_at(row) : 0; // unlike the first pixel
    uint8_t index = 0;
    for (uint32_t x = 0; x < width; ++x, row += BYTES) {
        uint32_t v = pixel_at(row);
        if (v != last) {
            last = v;
            uint32_t rgb =
                uint32_t(field(px, 0, v)) << 16 | uint32_t(field(px, 1, v)) << 8 | field(px, 2, v);
            index = colour_memo_nearest(&px->memo, cubes, rgb);
        }
        out[x] = index;
    }
}

} // namespace

void bmp_pixels_begin(BmpPixels* px, const BmpHeader& h, const uint8_t* table) {
    px->bits = h.bits;
    colour_memo_clear(&px->memo);
    // Values past the table are black, which is index 0.
    std::memset(px->table_index, 0, sizeof px->table_index);
    if (h.bits == 8) {
        uint32_t n = h.colours < BMP_DEEP_TABLE ? h.colours : BMP_DEEP_TABLE;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = table + h.entry_bytes * i;
            px->table_index[i] = nearest_default_colour(e[2], e[1], e[0]);
        }
    }
    for (int c = 0; c < 3; ++c) set_field(px, c, h.masks[c]);
    px->plain_bytes =
        h.bits == 32 && h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF;
}

void bmp_pixels_row(BmpPixels* px, const uint8_t* row, uint32_t width, uint8_t* indices) {
    switch (px->bits) {
    case 8:
        for (uint32_t x = 0; x < width; ++x) indices[x] = px->table_index[row[x]];
        break;
    case 16:
        field_row<2>(px, row, width, indices);
        break;
    case 24:
        colour_bytes_row<3>(&px->memo, row, width, indices);
        break;
    case 32:
        if (px->plain_bytes)
            colour_bytes_row<4>(&px->memo, row, width, indices);
        else
            field_row<4>(px, row, width, indices);
        break;
    default:
        break;
    }
}

void bmp_pixels_rgb_row(const BmpPixels* px, const uint8_t* table, uint32_t entry_bytes,
                        uint32_t colours, const uint8_t* row, uint32_t width, uint8_t* rgb) {
    for (uint32_t x = 0; x < width; ++x, rgb += 3) {
        switch (px->bits) {
        case 8: {
            const uint8_t* e = table + size_t(entry_bytes) * row[x];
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
