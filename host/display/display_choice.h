// The card a user asks for: `--display=CARD` on the command line, which wins, else the
// environment's QUILLET_DISPLAY. CARD is ega, cga, hercules or none.
#pragma once

// From the command line; 0 when the name is none of the four (nothing is chosen then).
int display_choice_set(const char* card);

// The card asked for ("ega", "cga", "hercules" or "none"), or null when nobody asked (or the
// environment names no card of the four).
const char* display_choice();
