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

#include "host/process/memory.h"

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

// Sampling every row by one list of source bits, as the scaled fitting does: target byte t takes
// source bits from[8t .. 8t + 7], the leftmost first. A byte whose eight bits lie within 8 bytes
// of the row that the row holds whole takes them from one load of those bytes, byte-swapped so
// that the row's first bit is the word's top bit, by a bit extract (BMI2's where the processor
// has a fast one, eight shifts elsewhere); the others bit by bit, the plain form.
constexpr uint32_t PRINTSHOP_SAMPLED_BYTES = 44; // size 3's row, the widest scaled into
enum SampleForm { SAMPLE_PLAIN, SAMPLE_SHIFTS, SAMPLE_EXTRACT };
struct RowSampling {
    uint32_t nt; // target bytes, at most PRINTSHOP_SAMPLED_BYTES
    uint16_t from[PRINTSHOP_SAMPLED_BYTES * 8];
    bool in_word[PRINTSHOP_SAMPLED_BYTES];     // the byte's bits lie in the word at `at`
    bool distinct[PRINTSHOP_SAMPLED_BYTES];    // and are eight different bits, as the extract needs
    uint16_t at[PRINTSHOP_SAMPLED_BYTES];      // the row byte where the word starts
    uint8_t shift[PRINTSHOP_SAMPLED_BYTES][8]; // of the word, to bring bit k down to bit 0
    uint64_t mask[PRINTSHOP_SAMPLED_BYTES];    // the word's bits taken
};
// `from` holds 8 × nt source bits, each below 8 × row_bytes, rising or equal from one to the
// next.
void row_sampling_begin(RowSampling* s, const uint16_t* from, uint32_t nt, uint32_t row_bytes);
void sample_row(const RowSampling& s, const uint8_t* src, uint8_t* dst);
// One form, for the tests to hold to the plain one; SAMPLE_EXTRACT only where
// sample_form_available says so.
void sample_row_as(SampleForm form, const RowSampling& s, const uint8_t* src, uint8_t* dst);
bool sample_form_available(SampleForm form);

// How one picture goes into the three sizes, the same for every one of its planes: worked out
// once a picture, its content box looked for once.
enum FitKind { FIT_UNSCALED, FIT_CROPPED, FIT_SCALED };
struct PrintShopFit {
    Buffer row; // a picture row; empty when none could be had
    FitKind kind;
    int size;                  // the size filled (1 to 3); the smaller ones are reduced from it
    uint32_t first, offset;    // its first row and byte filled
    uint32_t rows;             // the rows filled
    uint32_t top, from, bytes; // unscaled and cropped: picture rows from top, bytes from `from`
    uint32_t num, den;         // scaled: filled row s shows picture row s × den / num
    RowSampling sampling;      // scaled: the bits of each row
};

// Works out the fitting of the stored picture, width and height as image_info reports them.
// Its row buffer comes first, then the content box's (without which the whole picture is
// scaled, a fitting still).
void printshop_fit_begin(PrintShopFit* fit, uint16_t width, uint16_t height);

// Rewrites all three bitmaps (572, 2288 and 9152 bytes) from one plane of the stored picture.
// Without the fitting's row buffer it leaves them blank and answers 0, since blank bitmaps are no
// fitting of the picture; 1 otherwise.
int printshop_fit_plane(const PrintShopFit& fit, uint16_t plane, uint8_t* b1, uint8_t* b2,
                        uint8_t* b3);

// Both for one plane: the fitting's beginning and that plane.
int fit_printshop(uint16_t width, uint16_t height, uint16_t plane, uint8_t* b1, uint8_t* b2,
                  uint8_t* b3);
