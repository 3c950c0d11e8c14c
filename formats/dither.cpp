#include "formats/dither.h"

#include <cstring>

#include "image/palette.h"

uint8_t nearest_black_or_white(uint8_t r, uint8_t g, uint8_t b) {
    int to_black = r * r + g * g + b * b;
    int to_white = (255 - r) * (255 - r) + (255 - g) * (255 - g) + (255 - b) * (255 - b);
    return to_white < to_black ? 15 : 0;
}

int colour_rows_begin(ColourRows* rows, uint32_t width, ColourOptions options) {
    rows->options = options;
    rows->width = width;
    if (!options.dither) return 1;
    size_t n = (size_t(width) + 2) * 3;
    rows->errors = buffer_alloc(2 * n * sizeof(int32_t));
    if (!rows->errors) return 0;
    std::memset(rows->errors.get(), 0, 2 * n * sizeof(int32_t));
    rows->here = reinterpret_cast<int32_t*>(rows->errors.get());
    rows->below = rows->here + n;
    return 1;
}

namespace {

inline uint8_t nearest_of(bool mono, uint8_t r, uint8_t g, uint8_t b) {
    return mono ? nearest_black_or_white(r, g, b) : nearest_default_colour(r, g, b);
}

// A level with the error brought to it, in 16ths rounded (to the lower on a half), kept in 0-255.
inline uint8_t with_error(uint8_t level, int32_t sixteenths) {
    int32_t v = level + ((sixteenths + 8) >> 4);
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

void diffused_row(ColourRows* rows, const uint8_t* rgb, uint8_t* indices) {
    const uint32_t width = rows->width;
    int32_t* here = rows->here + 3;   // pixel x at here[3x]: one pixel of room each side
    int32_t* below = rows->below + 3; // the next row's, gathered while this one is made
    std::memset(rows->below, 0, (size_t(width) + 2) * 3 * sizeof(int32_t));
    for (uint32_t x = 0; x < width; ++x, rgb += 3, here += 3, below += 3) {
        uint8_t c[3];
        for (int k = 0; k < 3; ++k) c[k] = with_error(rgb[k], here[k]);
        uint8_t i = nearest_of(rows->options.mono, c[0], c[1], c[2]);
        indices[x] = i;
        for (int k = 0; k < 3; ++k) {
            int32_t e = int32_t(c[k]) - default_palette[3 * i + k];
            here[3 + k] += e * 7;
            below[k - 3] += e * 3;
            below[k] += e * 5;
            below[3 + k] += e;
        }
    }
    int32_t* t = rows->here;
    rows->here = rows->below;
    rows->below = t;
}

} // namespace

void colour_rows_indices(ColourRows* rows, const uint8_t* rgb, uint8_t* indices) {
    if (rows->options.dither) {
        diffused_row(rows, rgb, indices);
        return;
    }
    if (!rows->options.mono) {
        nearest_colours_of_rgb(rgb, rows->width, indices);
        return;
    }
    // Pictures repeat a colour along a row: a pixel like the one before it costs a comparison.
    uint32_t last = ~0u;
    uint8_t index = 0;
    for (uint32_t x = 0; x < rows->width; ++x, rgb += 3) {
        uint32_t v = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        if (v != last) {
            last = v;
            index = nearest_black_or_white(rgb[0], rgb[1], rgb[2]);
        }
        indices[x] = index;
    }
}
