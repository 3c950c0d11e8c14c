// Pictures of today (Portable Network Graphics, GIF, JPEG, WebP) into the store: rows of 8-bit
// red, green and blue, transparency laid over white paper first, brought to the sixteen colours
// of default_palette as colour_options() says, split into the store's four planes as they come.
// A picture whose every pixel came out black or white is kept as one plane, black 0 and white 1.
#pragma once
#include <cstdint>

#include "formats/dither.h"
#include "formats/read_result.h"
#include "host/process/memory.h"

// A level of alpha a laid over white: (c × a + 255 × (255 − a) + 127) / 255.
inline uint8_t over_white(uint8_t c, uint8_t a) {
    return uint8_t((uint32_t(c) * a + 255u * (255u - a) + 127u) / 255u);
}
// A 16-bit level brought to 8 bits: (v × 255 + 32767) / 65535.
inline uint8_t level_of_16(uint16_t v) {
    return uint8_t((uint32_t(v) * 255u + 32767u) / 65535u);
}
// `width` pixels of red, green, blue, alpha to red, green, blue over white (may be in place).
void rgba_over_white(const uint8_t* rgba, uint32_t width, uint8_t* rgb);

struct PictureRows {
    uint32_t width;
    uint16_t height;
    uint32_t stored_rows; // rows (or columns) stored so far
    Buffer work;          // the row's indices, then its four plane rows
    uint8_t* indices;
    uint8_t* planes[4];
    Buffer column; // a column's indices, for a picture turned a quarter
    ColourRows colours;
    int colourful;        // some pixel is neither black nor white
    bool short_of_memory; // a buffer of the rows could not be had
};

// Sets up the store for a picture of width × height, or says why it cannot be held: too wide,
// too tall, more than the store holds ("a picture of 40000 x 40000 in 16 colours is more than
// Quillet holds (256 MiB)"), or no memory. Nothing is taken for the rows yet.
int picture_rows_begin(PictureRows* rows, uint32_t width, uint32_t height, Reason* why);
// One row of `width` pixels of red, green, blue to row y of the store; 0 when its memory could
// not be had (then the picture is given up: picture_rows_end says so).
int picture_rows_put(PictureRows* rows, const uint8_t* rgb, uint16_t y);
// One column of `height` pixels, top to bottom, to column x, for a picture turned a quarter;
// the pixels go one by one, as they must. 0 when its memory could not be had.
int picture_rows_put_column(PictureRows* rows, const uint8_t* rgb, uint32_t x);
// Rows never stored are white paper: the store's blocks begin white.
// Ends the picture: the blocks not yet taken are taken, the palette is set, and a picture of
// black and white alone becomes one plane. Turns `result` into READ_FAILED, with the reason,
// where the memory ran short.
ReadResult picture_rows_end(PictureRows* rows, ReadResult result, Reason* why);
