// The screen a card shows, decoded from its memory and registers, as the drawings take it: one
// colour number a pixel, row after row, and the colour of each number as 0xRRGGBB. Empty (0 x 0)
// in text mode. A monochrome screen (the CGA's and the Hercules card's) has two colour numbers:
// 0 dark, 1 lit.
#pragma once
#include <cstdint>

struct HostScreen {
    uint16_t width, height;
    const uint8_t* pixels;
    uint32_t colours[16];
    uint8_t colour_count; // 2 or 16
};
