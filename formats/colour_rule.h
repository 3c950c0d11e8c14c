// Pictures of more colours than the store holds are brought down to the sixteen colours of
// default_palette by one exact rule: each pixel takes the index of the nearest of the sixteen
// (squared distance in R, G and B; on a tie the lower index), with no dithering, so that flat
// clip art keeps its shapes and a file converts the same on every run.
#pragma once
#include <cstdint>

uint8_t nearest_default_colour(uint8_t r, uint8_t g, uint8_t b);

// A colour field of `bits` bits widened to 8: (v × 255 + (2^bits − 1) / 2) / (2^bits − 1).
uint8_t widen_field(uint32_t v, int bits);

// The nearest colours of a whole run of pixels given as 0xRRGGBB. Most colours lie in a cube of
// colours all nearest one of the sixteen and cost one look-up; those near the edge of two are
// remembered once their distances are worked out: clip art has few.
struct ColourMemo {
    uint32_t key[1024]; // the colour + 1, 0 for an empty place
    uint8_t index[1024];
};
void colour_memo_clear(ColourMemo* memo);

// Cubes of 8 × 8 × 8 colours: the index of the one colour nearest all of a cube, or
// COLOUR_CUBE_MIXED for a cube that lies across two or more.
constexpr int COLOUR_CUBE_BITS = 3, COLOUR_CUBES = 256 >> COLOUR_CUBE_BITS;
constexpr uint8_t COLOUR_CUBE_MIXED = 0xFF;
const uint8_t* colour_cube_index();

// The nearest colour of a pixel in a mixed cube, worked out once and remembered.
uint8_t colour_memo_mixed(ColourMemo* memo, uint32_t rgb);

// Inline, so that a row's loop pays no call for the pixels whose cube answers.
inline uint8_t colour_memo_nearest(ColourMemo* memo, const uint8_t* cubes, uint32_t rgb) {
    uint32_t at =
        (rgb >> (16 + COLOUR_CUBE_BITS) & (COLOUR_CUBES - 1)) * COLOUR_CUBES * COLOUR_CUBES +
        (rgb >> (8 + COLOUR_CUBE_BITS) & (COLOUR_CUBES - 1)) * COLOUR_CUBES +
        (rgb >> COLOUR_CUBE_BITS & (COLOUR_CUBES - 1));
    uint8_t index = cubes[at];
    return index != COLOUR_CUBE_MIXED ? index : colour_memo_mixed(memo, rgb);
}
