// What the virtual PC asks of the host, and what it tells the host: the one way from pc/ down to
// host/. The PC reports that a graphics screen came up or went and that what it shows changed;
// the host holds console output back and puts the terminal in raw mode while a graphics screen
// is up, and draws the screen where a person can see it. The PC never touches the console or the
// terminal itself.
#pragma once
#include <cstdint>

#include "host/display/cards.h"
#include "host/drawing/host_screen.h"

using HostScreenSource = HostScreen (*)();

// A real run: the card the user asked for (--display=CARD or QUILLET_DISPLAY), else the one that
// suits the terminal: the VGA where colour may be used, the Hercules card where it may not
// (NO_COLOR, or a terminal without colour), none without a terminal or on TERM=dumb. From now on
// the host draws the screens that `source` decodes.
HostCard host_card_for_run(HostScreenSource source);
// A test machine: its screens reach no terminal.
void host_card_for_test();

void host_graphics(int on);  // a graphics screen came up (1) or went (0)
void host_screen_changed();  // what the card shows is different now
void host_screen_catch_up(); // the program waits or reads the clock: draw what changed

uint64_t host_day_microseconds(); // local time since midnight
void host_nap();                  // a program spins on the clock: give the processor away a moment
