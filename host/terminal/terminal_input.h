// Standard input, and the one owner of it: everything the program reads there (the dialogue's
// lines, the keys of the waits and the show, the terminal's replies to its questions) comes into
// one buffer, and one parser cuts what waits there into keys and replies, so that a key typed
// while a reply is awaited is kept for the next key check, and a reply that comes late is taken
// for no key.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads more of standard input behind what waits, waiting up to timeout_ms (-1: for as long as
// it takes); a signal meanwhile (a resize, the way back from a stop) wakes the wait (see
// input_when_woken) and it goes on. 1 when bytes came, 0 when none did in time or input ended.
int input_read(int timeout_ms);
// For the waits and the show, where the buffer is empty: the same, but from a terminal only one
// key's bytes (an escape sequence that has come in whole is read whole), so that what is typed
// after it stays for whoever reads next, the shell after the run; nothing from a terminal whose
// foreground is another program's (it would stop this one for the read).
int input_read_key(int timeout_ms);
// For a wait for replies: the same as input_read, but a signal ends the wait early (0), and the
// caller asks again.
int input_read_reply(int timeout_ms);
int input_ended(); // standard input has ended

// Bytes for the lines of the dialogue: the next one that waits, taken, or -1 when none waits.
int input_take_byte();

int input_waits(); // 1 when bytes wait to be taken

// Keys: the next one, taken; a byte must wait. A terminal sends a key such as an arrow or F1 as
// an escape sequence (ESC [ A); when the whole sequence has come in, it is one key, given as
// ESC, as DOS gives one code for each key pressed.
uint8_t input_take_key();
// Drops whole replies at the front, which came after their question stopped waiting, so that
// they are not taken for keys.
void input_drop_late_replies();

// The terminal's replies to the questions of term_query.h.
enum InputReply : uint8_t {
    REPLY_ATTRIBUTES, // ESC [ ? ... c: the primary device attributes
    REPLY_KITTY,      // ESC _ G ... ESC \: the kitty graphics protocol's answer
    REPLY_CELL_SIZE,  // ESC [ 6 ; height ; width t
    REPLY_OTHER,      // another report of the same forms
};
// Whether replies are looked for: the questions went out (1), or not (0, the start).
void input_expect_replies(int on);
// Takes the first whole reply among the bytes that wait, the keys around it staying: 1, with
// its kind and its bytes (valid until the next call here), or 0 when none has come whole.
int input_take_reply(InputReply* kind, const unsigned char** bytes, size_t* length);

// What a wait does when a signal woke it: the display draws the screen again. The key functions
// call it too before they look, since a program that looks for keys has finished drawing.
void input_when_woken(void (*wake)());
void input_wake();

// Test hook: forgets what was read of standard input, and that it had ended.
void input_reset();
