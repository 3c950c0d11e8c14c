/*
 * Holds one choice for the whole program: until set, neither mono nor dither.
 */
#include "formats/colour_options.h"

static ColourOptions chosen{false, false};

void colour_options_set(ColourOptions options) {
    chosen = options;
}

ColourOptions colour_options() {
    return chosen;
}
