// What a person sees of the virtual PC: while the card shows a graphics screen, the terminal's
// alternate screen holds that screen, scaled to the largest 4:3 area that fits and centred. A
// cell is an upper half block, its foreground the upper pixel and its background the lower one,
// each the average colour of the card's pixels that fall into it. Colours are 24-bit where the
// terminal announces it (COLORTERM), else the 6 x 6 x 6 cube of the 256 colours. When text mode
// comes back, so does the normal screen with all that it held.
#pragma once
#include <string>

#include "host/pc_host.h"

int presenter_can_draw(); // standard output is a terminal that can show colour

void presenter_begin();                        // alternate screen, cursor hidden, a black screen
void presenter_draw(const HostScreen& screen); // the card's screen, for the terminal's size now
void presenter_end();                          // the normal screen and the cursor back
int presenter_resized(); // the terminal changed its size since this was last asked

// One whole frame for a terminal of cols x rows cells, appended to `out`: the screen cleared to
// black, then each row of cells, with a colour escape only where a colour changes.
void presenter_frame(const HostScreen& screen, int cols, int rows, int truecolour,
                     std::string* out);
