// Rows of 8-bit red, green, blue to indices of default_palette by the nearest colour, or for
// --mono to black (0) and white (15) alone; with error diffusion where asked. The diffusion is
// Floyd-Steinberg's in whole numbers: of a pixel's error, 7/16 goes to the pixel on its right,
// 3/16, 5/16 and 1/16 to the three below it, rows left to right, so that a file gives the same
// bytes on every run; a pixel of one of the colours exactly leaves no error, so a picture of
// those colours alone comes out as the rule without diffusion gives it.
#pragma once
#include <cstdint>

#include "formats/colour_options.h"
#include "formats/colour_rule.h"
#include "host/process/memory.h"

// Black (0), or white (15) where white is strictly nearer.
uint8_t nearest_black_or_white(uint8_t r, uint8_t g, uint8_t b);

struct ColourRows {
    ColourOptions options;
    uint32_t width;
    Buffer errors; // two rows of (width + 2) × 3 errors, in 16ths: this row's and the next's
    int32_t* here;
    int32_t* below;
};

// 1, or 0 when the memory for the errors cannot be had.
int colour_rows_begin(ColourRows* rows, uint32_t width, ColourOptions options);
// The indices of one row of `width` pixels, 3 bytes each.
void colour_rows_indices(ColourRows* rows, const uint8_t* rgb, uint8_t* indices);
