// Rows of colour indices, one byte a pixel (0 to 15), as the readers of deep pictures make them,
// split into the store's four bit planes.
#pragma once
#include <cstdint>

// Splits `width` indices into the rows of planes 0 to 3, (width + 7) / 8 bytes each; the bits
// past the width in the last byte are 0. Returns 1 when some pixel is neither black (0) nor
// white (15).
int planes_from_indices(const uint8_t* indices, uint32_t width, uint8_t* const planes[4]);

// Pixel values of a byte each (a picture's 256-colour table brought down) and their indices:
// the index of each value, and for the vector forms each plane's bit of every value, made once a
// picture.
struct ValueIndices {
    uint8_t index_of[256];
    uint8_t plane_bits[4][32]; // bit v % 8 of byte v / 8: bit p of value v's index
};
void value_indices_begin(ValueIndices* t);

// planes_from_indices for `width` pixel values: the look-up and the split in one step, 32 or 16
// pixels at a time where the processor allows; the _plain form, a pixel at a time, is what the
// tests hold it to.
int planes_from_values(const uint8_t* values, uint32_t width, const ValueIndices& t,
                       uint8_t* const planes[4]);
int planes_from_values_plain(const uint8_t* values, uint32_t width, const ValueIndices& t,
                             uint8_t* const planes[4]);

// The palette of a picture brought down to sixteen colours: default_palette.
void deep_palette_set();
// Ends a picture brought down to sixteen colours whose every pixel came out black or white: it is
// kept as one plane, black 0 and white 1.
void deep_keep_black_and_white();
