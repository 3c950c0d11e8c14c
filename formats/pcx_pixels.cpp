/*
 * Turns decoded PCX lines into colour indices, plane rows or RGB bytes. pcx_pixels_begin runs once
 * a file and works out an index for each possible pixel value, so that the index and plane
 * functions look packed pixels up; three-plane pictures have their colours matched row by row
 * instead. The RGB function leaves that table alone and goes back to the header's or the file's
 * colours.
 */
#include "formats/pcx_pixels.h"

#include <cstring>

#include "image/palette.h"

bool pcx_deep_form(uint8_t bits, uint8_t planes) {
    return (planes == 1 && (bits == 2 || bits == 4 || bits == 8)) || (planes == 3 && bits == 8);
}

uint32_t pcx_line_bytes_needed(uint8_t bits, uint16_t width) {
    // Rounds up to whole bytes: 5 pixels of 2 bits are 10 bits and take 2 bytes. For three planes
    // this is the length of one plane's line.
    return (uint32_t(width) * bits + 7) / 8;
}

// The size test comes first, so the subtraction that finds the mark cannot wrap; the smallest size
// let through is 897. On failure the table is left unwritten.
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
    std::memset(px->values.index_of, 0, sizeof px->values.index_of);
    if (px->planes != 1) return;
    const uint8_t version = header[1];
    // The 8-bit case is decided before the version is looked at. end_table is read in that case
    // only.
    const uint8_t* colours = px->bits == 8                  ? end_table
                             : version == 0 || version == 3 ? default_palette
                                                            : header + 16;
    uint32_t n = 1u << px->bits;
    for (uint32_t v = 0; v < n; ++v)
        px->values.index_of[v] =
            nearest_default_colour(colours[3 * v], colours[3 * v + 1], colours[3 * v + 2]);
    value_indices_begin(&px->values);
}

void pcx_pixels_row(PcxPixels* px, const uint8_t* lines, uint32_t line_bytes, uint32_t width,
                    uint8_t* indices) {
    if (px->planes == 3) {
        // Red, green and blue lines.
        nearest_colours_of_lines(lines, lines + line_bytes, lines + 2 * line_bytes, width, indices);
        return;
    }
    switch (px->bits) {
    case 8:
        for (uint32_t x = 0; x < width; ++x) indices[x] = px->values.index_of[lines[x]];
        break;
    case 4:
        // The high half of a byte is the left pixel: 0xA3 gives 10, then 3.
        for (uint32_t x = 0; x < width; ++x)
            indices[x] = px->values.index_of[lines[x / 2] >> (x % 2 ? 0 : 4) & 15];
        break;
    case 2:
        // Pixels run from the top bits down, with shifts of 6, 4, 2 and 0: 0x1B gives 0, 1, 2, 3.
        for (uint32_t x = 0; x < width; ++x)
            indices[x] = px->values.index_of[lines[x / 4] >> (6 - 2 * (x % 4)) & 3];
        break;
    default:
        break;
    }
}

int pcx_pixels_planes(PcxPixels* px, const uint8_t* lines, uint32_t line_bytes, uint32_t width,
                      uint8_t* indices, uint8_t* const planes[4]) {
    // One byte a pixel goes straight from values to planes, and indices stays unwritten here.
    if (px->planes == 1 && px->bits == 8)
        return planes_from_values(lines, width, px->values, planes);
    pcx_pixels_row(px, lines, line_bytes, width, indices);
    return planes_from_indices(indices, width, planes);
}

void pcx_pixels_rgb_row(const PcxPixels* px, const uint8_t* header, const uint8_t* end_table,
                        const uint8_t* lines, uint32_t line_bytes, uint32_t width, uint8_t* rgb) {
    if (px->planes == 3) {
        for (uint32_t x = 0; x < width; ++x, rgb += 3)
            rgb[0] = lines[x], rgb[1] = lines[line_bytes + x], rgb[2] = lines[2 * line_bytes + x];
        return;
    }
    const uint8_t version = header[1];
    // Must stay the same choice as in pcx_pixels_begin, or the RGB row and the indices would show
    // different colours.
    const uint8_t* colours = px->bits == 8                  ? end_table
                             : version == 0 || version == 3 ? default_palette
                                                            : header + 16;
    for (uint32_t x = 0; x < width; ++x, rgb += 3) {
        uint32_t v = px->bits == 8   ? lines[x]
                     : px->bits == 4 ? uint32_t(lines[x / 2] >> (x % 2 ? 0 : 4) & 15)
                                     : uint32_t(lines[x / 4] >> (6 - 2 * (x % 4)) & 3);
        std::memcpy(rgb, colours + 3 * v, 3);
    }
}
