// A graphic's colour planes mean default_palette's colours, for it carries no palette. A picture
// of 16 colours with a palette of its own (a bitmap or a PCX picture read in its own colours) is
// brought to them while its planes are written, and given back as it was afterwards: a writer
// leaves the store as it found it.
#pragma once
#include <cstdint>

#include "host/process/memory.h"

// The picture as it was, while the store holds it brought to the default colours; given back when
// it goes out of scope.
struct DefaultColoursHeld {
    Buffer saved; // every row of the four planes, or null when nothing was changed
    uint16_t width = 0, height = 0, palette_count = 0;
    uint8_t palette[48] = {};
    bool one_colour = false; // every colour in use came out black or white
    ~DefaultColoursHeld();
};

// Gives each pixel of the store's picture of four planes the index of the default_palette
// colour nearest its own, by the colour rule, and empties the palette (no palette: the default
// colours); `held` keeps what it was and says whether every colour in use came out black or
// white (plane 0 alone then holds the picture, 0 black and 1 white). A picture whose every index
// is its own nearest colour (that of default_palette, or an empty palette) is left as it is.
// 0 when no memory can be had to keep the picture.
int printshop_bring_to_default_colours(DefaultColoursHeld* held);
