// Rows of colour indices, one byte a pixel (0 to 15), as the readers of deep pictures make them,
// split into the store's four bit planes.
#pragma once
#include <cstdint>

// Splits `width` indices into the rows of planes 0 to 3, (width + 7) / 8 bytes each; the bits
// past the width in the last byte are 0. Returns 1 when some pixel is neither black (0) nor
// white (15).
int planes_from_indices(const uint8_t* indices, uint32_t width, uint8_t* const planes[4]);

// The palette of a picture brought down to sixteen colours: default_palette.
void deep_palette_set();
// Ends a picture brought down to sixteen colours whose every pixel came out black or white: it is
// kept as one plane, black 0 and white 1.
void deep_keep_black_and_white();
