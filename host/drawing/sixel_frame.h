// The card's screen as a sixel picture, for terminals that speak sixel graphics.
//
// A sixel picture is ESC P 0;1;0 q, the raster attributes "1;1;W;H (square pixels, its size),
// colour registers #n;2;R;G;B in percent, then its rows in bands six pixels tall: for each
// colour of a band, #n and one character a column, 63 plus the band's pixels of that colour as
// bits (the top pixel in bit 0), !count before a character repeated; $ goes back to the band's
// start for the next colour, - on to the next band, and ESC \ ends the picture. Pixels that no
// colour sets stay as they were (P2 = 1): the offsets inside the first cell cost nothing.
#pragma once
#include <string>

#include "host/drawing/host_screen.h"
#include "host/drawing/image_place.h"

// The cursor to the picture's cell, then the picture, appended to `out`.
void sixel_frame(const HostScreen& screen, const ImagePlace& place, std::string* out);
