/*
 * Keeps one palette in static storage, shared by all callers, with a count that bounds which
 * entries can be read back.
 */
#include "image/palette.h"

const uint8_t default_palette[48] = {
    0,  0,   0,   0,   0,   170, 0,   170, 0,  0,   170, 170, 170, 0,   0,   170,
    0,  170, 170, 170, 0,   170, 170, 170, 85, 85,  85,  85,  85,  255, 85,  255,
    85, 85,  255, 255, 255, 85,  85,  255, 85, 255, 255, 255, 85,  255, 255, 255,
};

static uint8_t entries[PALETTE_SIZE][3] = {};
static uint16_t count = 0;

void palette_clear() {
    count = 0;
}

void palette_set(uint16_t index, uint8_t r, uint8_t g, uint8_t b) {
    if (index >= PALETTE_SIZE) return;
    // Setting index 5 while the count is 0 makes it 6, so entries 0 to 4 become readable too, with
    // whatever bytes they last held.
    if (index >= count) count = uint16_t(index + 1);
    entries[index][0] = r;
    entries[index][1] = g;
    entries[index][2] = b;
}

uint16_t palette_count() {
    return count;
}

void palette_get(uint16_t index, uint8_t* r, uint8_t* g, uint8_t* b) {
    if (index >= count) return;
    *r = entries[index][0];
    *g = entries[index][1];
    *b = entries[index][2];
}
