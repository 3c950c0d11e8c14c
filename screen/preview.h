// Showing each picture while it converts: show_image puts the store's picture on the screen and
// returns while it stays there; end_show waits out what is left of its 1.5 seconds, or pauses
// on a key until the next one, and gives the text screen back. Ctrl-C ends the run as an
// interrupt does.
#pragma once
#include <cstdint>

constexpr uint32_t SHOW_TIME_MS = 1500;
constexpr uint32_t MS_PER_DAY = 86400000;

extern uint16_t show_active;   // 1 once show_image has drawn; end_show leaves it set
extern uint16_t restore_mode;  // the mode that end_show sets back
extern uint32_t show_start_ms; // clock_ms when the picture was complete

void show_image();
void end_show();
uint32_t clock_ms();                 // milliseconds since midnight, from the BIOS ticks
uint32_t elapsed_ms(uint32_t start); // since a clock_ms value, across midnight
