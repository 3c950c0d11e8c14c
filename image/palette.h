// The picture's palette: up to 16 colours of R, G, B bytes. The count grows when an entry at or
// past it is set and falls only through palette_clear, which leaves the entries' bytes alone.
#pragma once
#include <cstdint>

constexpr int PALETTE_SIZE = 16;

// The fixed 16 colours, R, G, B, that pictures of more colours are brought down to and that the
// writers put past the palette's count.
extern const uint8_t default_palette[48];

void palette_clear();
void palette_set(uint16_t index, uint8_t r, uint8_t g, uint8_t b); // index 16 or more: ignored
uint16_t palette_count();
void palette_get(uint16_t index, uint8_t* r, uint8_t* g, uint8_t* b); // past the count: untouched
