// What the terminal says it can do, asked once a run: whether it speaks sixel graphics (the
// 4 among its primary device attributes) or the kitty graphics protocol (its answer to a
// query of one tiny picture), and the size of its cells in pixels.
//
// The questions go out together, the device attributes last: every terminal answers those,
// and in order, so their answer ends the wait; without it, the wait ends after a short time
// and nothing is taken as spoken. Answers come in through standard input's one owner
// (terminal_input.h), and a key typed meanwhile stays there for the next key check. Nothing is
// asked unless standard input and standard output are the same terminal.
#pragma once
#include <cstddef>
#include <cstdint>

struct TermGraphics {
    uint8_t answered; // the device attributes came back in time
    uint8_t sixel, kitty;
    uint16_t cell_width, cell_height; // 0 when the terminal did not say
};

// Asks the first time, with the terminal in raw mode; the same answers after that.
const TermGraphics& term_graphics();

// Test hook: these answers, as if the terminal had given them (null: ask again).
void term_graphics_for_test(const TermGraphics* answers);
