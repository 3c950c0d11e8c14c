// The card's screen drawn in character cells, for terminals that take no pictures. The screen
// fills the largest area of the terminal that has the monitor's 4:3 shape (a cell about twice
// as tall as it is wide), centred, on black.
//
// A screen of sixteen colours is drawn in upper half blocks, foreground the upper pixel and
// background the lower one, each the average colour of the card's pixels that fall into it.
// A monochrome screen (CGA, Hercules) is drawn in quadrant blocks, each quarter lit or dark:
// only the monitor's two colours, or, where colour may not be used, the terminal's own
// foreground on its own background without any colour escape. Where a quarter covers lit and
// dark pixels alike an ordered dither decides, so that a thin line thins instead of vanishing.
// So is a screen of sixteen colours that holds only two of them, as one-plane clip art does on
// the EGA: in its two colours, the lighter one lit.
#pragma once
#include <string>
#include <vector>

#include "host/drawing/host_screen.h"

// A colour as the terminal takes it: 0xRRGGBB, or 16 + 36 r + 6 g + b on the 6 x 6 x 6 cube
// of the 256 colours (whose first sixteen are themed by the user, not the card's colours).
uint32_t terminal_colour(uint32_t rgb, int truecolour);

// One whole frame of half blocks for a terminal of cols x rows cells, appended to `out`: the
// screen cleared to black, then each row of cells, with a colour escape only where a colour
// changes.
void presenter_frame(const HostScreen& screen, int cols, int rows, int truecolour,
                     std::string* out);

// How a frame of quadrant blocks is coloured.
enum BlockColours : uint8_t {
    BLOCKS_PLAIN,     // the terminal's own foreground lit, its background dark: no colour escape
    BLOCKS_256,       // the monitor's colours on the 256-colour cube
    BLOCKS_TRUECOLOUR // the monitor's colours in 24 bits
};

// One whole frame of quadrant blocks, appended to `out`: the screen cleared, then each row of
// cells. Colour 1 of a monochrome screen is lit; on a screen of sixteen colours, the brightness
// of each pixel's colour.
void presenter_block_frame(const HostScreen& screen, int cols, int rows, BlockColours colours,
                           std::string* out);

// A screen of sixteen colours whose pixels hold at most two of them, as a monochrome screen:
// colour 0 the darker of the two (by brightness), colour 1 the lighter, its pixels in `pixels`.
// 0, and nothing set, when the screen holds more colours.
int two_colour_view(const HostScreen& screen, std::vector<uint8_t>* pixels, HostScreen* view);
