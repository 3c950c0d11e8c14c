// Pictures of more colours than the store holds are brought down to the sixteen colours of
// default_palette by one exact rule: each pixel takes the index of the nearest of the sixteen
// (squared distance in R, G and B; on a tie the lower index), with no dithering, so that flat
// clip art keeps its shapes and a file converts the same on every run.
#pragma once
#include <cstdint>

uint8_t nearest_default_colour(uint8_t r, uint8_t g, uint8_t b);

// A colour field of `bits` bits widened to 8: (v × 255 + (2^bits − 1) / 2) / (2^bits − 1).
uint8_t widen_field(uint32_t v, int bits);

// The nearest colours of n pixels at once: from red, green and blue lines, or from pixels of
// blue, green and red bytes `step` (3 or 4) bytes apart. Vector forms where the processor has
// them; the _plain forms, a pixel at a time, are what the tests hold them to.
void nearest_colours_of_lines(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint32_t n,
                              uint8_t* out);
void nearest_colours_of_pixels(const uint8_t* bgr, uint32_t step, uint32_t n, uint8_t* out);
void nearest_colours_of_lines_plain(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                    uint32_t n, uint8_t* out);
void nearest_colours_of_pixels_plain(const uint8_t* bgr, uint32_t step, uint32_t n, uint8_t* out);
// The same for pixels of red, green and blue bytes, as the pictures of today are given.
void nearest_colours_of_rgb(const uint8_t* rgb, uint32_t n, uint8_t* out);
void nearest_colours_of_rgb_plain(const uint8_t* rgb, uint32_t n, uint8_t* out);
