// Where a picture of the card's screen goes on a terminal that draws pixels: the largest area of
// the monitor's 4:3 shape that fits the pane, centred. Each terminal pixel shows the card pixel
// it falls on (nearest neighbour, never blended), so that a pane at least as large as the
// screen shows every card pixel as a block of whole terminal pixels.
#pragma once
#include <cstdint>
#include <vector>

#include "host/drawing/host_screen.h"

struct ImagePlace {
    int column, row;        // the cell that holds the picture's top-left pixel, from 0
    int x_offset, y_offset; // that pixel's place inside the cell
    int width, height;      // the picture's size in terminal pixels; 0 when nothing fits
};

// A pane of cols x rows cells of cell_w x cell_h pixels. A sixel picture that reaches the last
// line of the terminal scrolls it, and a sixel picture is drawn in bands of six pixel rows:
// with `sixel` set the picture, bands and all, ends above the last line.
ImagePlace image_place(int cols, int rows, int cell_w, int cell_h, int sixel);

// How many terminal pixels show each of the `source` card pixels along a side of `shown`
// terminal pixels: terminal pixel i shows card pixel i * source / shown.
void image_spans(int shown, int source, std::vector<uint16_t>* spans);
