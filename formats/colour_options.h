// How pictures of more colours than the store holds come to its colours, as the command line
// chose: the nearest colour of the sixteen (the rule of colour_rule.h), or of black and white
// alone (--mono), and each with error diffusion (--dither).
#pragma once

struct ColourOptions {
    bool mono;   // black and white only
    bool dither; // Floyd-Steinberg error diffusion
};

void colour_options_set(ColourOptions options);
ColourOptions colour_options();
