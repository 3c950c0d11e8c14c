// What a person sees of the virtual PC: while the card shows a graphics screen, the terminal's
// alternate screen holds that screen, in the largest area of the monitor's 4:3 shape that fits,
// centred. A terminal that speaks the kitty graphics protocol or sixel graphics (it is asked)
// gets the screen pixel for pixel as a picture; any other terminal, or one whose size in pixels
// is not known, gets character cells (host/drawing/cell_frame.h). Where colour may not be used
// nothing but characters is drawn, in the terminal's own colours. When text mode comes back, so
// does the normal screen with all that it held, and no picture is left on the terminal.
#pragma once
#include <cstdint>

#include "host/display/pc_host.h"
#include "host/display/terminal_look.h"

// How the screens are drawn.
enum PresenterWay : uint8_t {
    PRESENT_CELLS, // half blocks and quadrant blocks, in colour
    PRESENT_PLAIN, // quadrant blocks without any colour escape
    PRESENT_SIXEL,
    PRESENT_KITTY
};

void presenter_look(TerminalLook look); // the terminal the presenter draws on, for this run

void presenter_begin();                        // alternate screen, cursor hidden, a black screen
void presenter_draw(const HostScreen& screen); // the card's screen, for the terminal's size now
void presenter_end();                          // the normal screen and the cursor back
// The terminal changed its size, or the program came back from a stop, since this was last
// asked: what it shows must be drawn again.
int presenter_resized();

PresenterWay presenter_way(); // how the screens are being drawn (once begun)
