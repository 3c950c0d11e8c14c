// What the environment says about the terminal on standard output, and the card a real run gets
// from it and from the user's choice.
#pragma once
#include <cstdint>

#include "host/display/pc_host.h"

struct TerminalLook {
    uint8_t drawable;   // standard output is a terminal that can place the cursor (not TERM=dumb)
    uint8_t colour;     // colour may be used: the terminal announces it and NO_COLOR is unset
    uint8_t truecolour; // the terminal announces 24-bit colour (COLORTERM)
};

// From isatty, TERM, COLORTERM and NO_COLOR.
TerminalLook terminal_look();
// The look of a terminal with these variables (null: unset).
TerminalLook terminal_look_of(int is_terminal, const char* term, const char* colorterm,
                              const char* no_color);

// The card for a run: `choice` ("ega", "cga", "hercules", "none" or null) where there is a
// terminal to draw on; unasked, the VGA where colour may be used and the Hercules card elsewhere.
HostCard card_for_look(const char* choice, TerminalLook look);
