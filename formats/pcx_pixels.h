// PCX pictures of more colours than planes of one bit hold, as colour indices of default_palette
// by the rule of colour_rule.h: packed pixels of 2 or 4 bits in one plane (their colours the
// header's colour map, for 2 bits its first four entries), 8 bits in one plane (their colours the
// 256-colour table at the end of the file) and 8 bits in 3 planes (red, green and blue lines).
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/colour_rule.h"
#include "formats/index_rows.h"
#include "formats/reason.h"

constexpr uint32_t PCX_END_TABLE_BYTES = 769; // the byte 12, then 256 × red, green, blue
constexpr uint8_t PCX_END_TABLE_MARK = 12;

// Whether a header's bits per pixel and planes are a form of more colours, which this reads.
bool pcx_deep_form(uint8_t bits, uint8_t planes);

// The bytes of a decoded line that hold a row of `width` pixels of the form.
uint32_t pcx_line_bytes_needed(uint8_t bits, uint16_t width);

// The 256-colour table from the end of the file's `size` bytes into `table` (768 bytes); 0, with
// the reason, when the file does not end with one (a file cut short has lost it).
int pcx_end_table(const uint8_t* bytes, size_t size, uint8_t* table, Reason* why);

// What a file's pixels need to become indices; made once a file.
struct PcxPixels {
    uint8_t bits, planes;
    ValueIndices values; // 2, 4 and 8 bits: the index of each pixel value
};

// `header` is the file's 128 bytes; `end_table` its 256-colour table (8 bits in one plane only).
// Versions 0 and 3 carry no colour map: their packed pixels take default_palette's colours.
void pcx_pixels_begin(PcxPixels* px, const uint8_t* header, const uint8_t* end_table);

// The indices of a row's `width` pixels, from its decoded plane lines of `line_bytes` each, back
// to back.
void pcx_pixels_row(PcxPixels* px, const uint8_t* lines, uint32_t line_bytes, uint32_t width,
                    uint8_t* indices);

// The row's four plane rows, as planes_from_indices makes them from its indices (`indices` holds
// width bytes to work in); 1 when a pixel is neither black nor white.
int pcx_pixels_planes(PcxPixels* px, const uint8_t* lines, uint32_t line_bytes, uint32_t width,
                      uint8_t* indices, uint8_t* const planes[4]);

// The same row as red, green, blue bytes, for --mono and --dither, which diffuse the colours'
// errors; `header` and `end_table` as pcx_pixels_begin had them.
void pcx_pixels_rgb_row(const PcxPixels* px, const uint8_t* header, const uint8_t* end_table,
                        const uint8_t* lines, uint32_t line_bytes, uint32_t width, uint8_t* rgb);
