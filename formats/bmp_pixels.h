// Bitmap rows of 8, 16, 24 and 32 bits per pixel as colour indices of default_palette, by the rule
// of colour_rule.h: 8-bit pixels through their table's colours, the others through their colour
// fields (16 and 32 bits: the header's masks; 24 bits: blue, green, red bytes), alpha ignored.
#pragma once
#include <cstdint>

#include "formats/bmp_header.h"
#include "formats/colour_rule.h"
#include "formats/index_rows.h"

constexpr uint32_t BMP_DEEP_TABLE = 256; // colours of an 8-bit table that its pixels can name

// What a file's pixels need to become indices; made once a file.
struct BmpPixels {
    uint16_t bits;
    ValueIndices table;              // 8 bits: each value's index, black past the table
    uint8_t plain_bytes;             // 32 bits: red, green, blue are the bytes 2, 1, 0
    uint8_t shift[3], field_bits[3]; // 16 and 32 bits: each field's place and width
    uint32_t mask[3];
    uint8_t widened[3][256]; // fields of up to 8 bits, widened
};

// `table` holds the header's first colours (up to BMP_DEEP_TABLE), blue, green, red, in entries
// of h.entry_bytes.
void bmp_pixels_begin(BmpPixels* px, const BmpHeader& h, const uint8_t* table);

// The indices of the row's first `width` pixels.
void bmp_pixels_row(BmpPixels* px, const uint8_t* row, uint32_t width, uint8_t* indices);

// The row's four plane rows, as planes_from_indices makes them from its indices (`indices` holds
// width bytes to work in); 1 when a pixel is neither black nor white.
int bmp_pixels_planes(BmpPixels* px, const uint8_t* row, uint32_t width, uint8_t* indices,
                      uint8_t* const planes[4]);

// The same row as red, green, blue bytes, for --mono and --dither, which diffuse the colours'
// errors: `table` as bmp_pixels_begin had it (values past its `colours` are black).
void bmp_pixels_rgb_row(const BmpPixels* px, const uint8_t* table, uint32_t entry_bytes,
                        uint32_t colours, const uint8_t* row, uint32_t width, uint8_t* rgb);
