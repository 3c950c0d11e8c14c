// Fitting one bit plane of the stored picture into the three bitmap sizes of a Print Shop
// graphic. Every picture row is widened by 22/13 (the sizes' own width-to-height ratio); a
// picture that is small enough then goes unscaled and centred into the smallest size that holds
// it, a larger one is cropped to its content or, failing that, scaled down into size 3. The sizes
// below the one filled are made from it by 2 × 2 reduction while the rows are placed.
//
// Bitmaps are rows top first, width / 8 bytes a row, the leftmost pixel in the top bit. While the
// fitting works they hold the store's polarity (1 = paper); on return they are inverted into the
// file's (1 = ink).
#pragma once
#include <cstdint>

struct PrintShopSize {
    uint16_t width, height; // pixels
    uint16_t row_bytes;     // width / 8
    uint16_t bitmap_bytes;  // row_bytes × height
    uint16_t file_bytes;    // as written: size 1 raw, sizes 2 and 3 packed (after a length word)
};

// Index 0 is size 1. Every size has the ratio 22/13.
inline constexpr PrintShopSize PRINTSHOP_SIZES[3] = {
    {88, 52, 11, 572, 572},
    {176, 104, 22, 2288, 2392},
    {352, 208, 44, 9152, 9568},
};

// Entry v: bit 3 when bits 7 and 6 of v are both 1, bit 2 for bits 5 and 4, bit 1 for 3 and 2,
// bit 0 for 1 and 0: which of the byte's four horizontal pixel pairs are all paper.
extern uint8_t pair_bits[256];
void build_pair_table();

// Two rows of n bytes (n even) into one of n / 2: an output pixel is paper only when the 2 × 2
// block under it is all paper.
void halve_rows(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint16_t n);

// Nearest-neighbour resampling. widen_row writes ⌊n × 22 / 13⌋ bytes, target bit i taking source
// bit ⌊i × 13 / 22⌋; scale_row writes nt bytes, target bit i taking source bit ⌊i × ns / nt⌋.
// Neither reads past its source row.
void widen_row(const uint8_t* src, uint16_t n, uint8_t* dst);
void scale_row(const uint8_t* src, uint16_t ns, uint8_t* dst, uint16_t nt);

// The byte-aligned box (rows and pixel columns, all inclusive) of everything in any plane that
// differs from that plane's background, the colour of its top-left pixel. The whole picture when
// nothing differs, the picture is under 8 pixels wide or 2 rows high, has more than 4 planes, or
// no row buffer can be had.
void find_content_box(uint16_t* top, uint16_t* bottom, uint16_t* left, uint16_t* right);

// Rewrites all three bitmaps (572, 2288 and 9152 bytes) from one plane of the stored picture;
// width and height as image_info reports them. Without its row buffers it leaves them blank and
// answers 0, since blank bitmaps are no fitting of the picture; 1 otherwise (without the content
// box's buffer the whole picture is scaled, a fitting still).
int fit_printshop(uint16_t width, uint16_t height, uint16_t plane, uint8_t* b1, uint8_t* b2,
                  uint8_t* b3);
