#include "formats/pcx_pixels.h"

#include <cstring>

#include "image/palette.h"

bool pcx_deep_form(uint8_t bits, uint8_t planes) {
    return (planes == 1 && (bits == 2 || bits == 4 || bits == 8)) || (planes == 3 && bits == 8);
}

uint32_t pcx_line_bytes_needed(uint8_t bits, uint16_t width) {
    return (uint32_t(width) * bits + 7) / 8;
}

int pcx_end_table(const uint8_t* bytes, size_t size, uint8_t* table, Reason* why) {
    // A file too short for a header and the table has none; its last 769 bytes are the table
    // only when they start with the mark.
    if (size < 128 + size_t(PCX_END_TABLE_BYTES) || size > UINT32_MAX ||
        bytes[size - PCX_END_TABLE_BYTES] != PCX_END_TABLE_MARK) {
        reason_set(why, "the 256-colour table at the end of the file is missing");
        return 0;
    }
    std::memcpy(table, bytes + size - PCX_END_TABLE_BYTES + 1, 768);
    return 1;
}

void pcx_pixels_begin(PcxPixels* px, const uint8_t* header, const uint8_t* end_table) {
    px->bits = header[3];
    px->planes = header[65];
    colour_memo_clear(&px->memo);
    std::memset(px->value_index, 0, sizeof px->value_index);
    if (px->planes != 1) return;
    const uint8_t version = header[1];
    const uint8_t* colours = px->bits == 8                  ? end_table
                             : version == 0 || version == 3 ? default_palette
                                                            : header + 16;
    uint32_t n = 1u << px->bits;
    for (uint32_t v = 0; v < n; ++v)
        px->value_index[v] =
            nearest_default_colour(colours[3 * v], colours[3 * v + 1], colours[3 * v + 2]);
}

void pcx_pixels_row(PcxPixels* px, const uint8_t* lines, uint32_t line_bytes, uint32_t width,
                    uint8_t* indices) {
    if (px->planes == 3) {
        // Red, green and blue lines; clip art repeats a colour along a row.
        const uint8_t *r = lines, *g = lines + line_bytes, *b = lines + 2 * line_bytes;
        const uint8_t* cubes = colour_cube_index();
        uint32_t last = ~0u; // no colour of 24 bits
        uint8_t index = 0;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t rgb = uint32_t(r[x]) << 16 | uint32_t(g[x]) << 8 | b[x];
            if (rgb != last) {
                last = rgb;
                index = colour_memo_nearest(&px->memo, cubes, rgb);
            }
            indices[x] = index;
        }
        return;
    }
    switch (px->bits) {
    case 8:
        for (uint32_t x = 0; x < width; ++x) indices[x] = px->value_index[lines[x]];
        break;
    case 4:
        for (uint32_t x = 0; x < width; ++x)
            indices[x] = px->value_index[lines[x / 2] >> (x % 2 ? 0 : 4) & 15];
        break;
    case 2:
        for (uint32_t x = 0; x < width; ++x)
            indices[x] = px->value_index[lines[x / 4] >> (6 - 2 * (x % 4)) & 3];
        break;
    default:
        break;
    }
}
