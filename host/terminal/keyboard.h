// Console input as DOS gives it: lines for the dialogue, single keys for the waits, both taken
// from standard input's one owner (terminal_input.h), so that a key typed ahead of a question
// is not lost.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t KEY_END_OF_INPUT = 26; // Ctrl-Z: what DOS answers for input that has ended
constexpr uint8_t KEY_CTRL_Z = 26;       // the key itself, which a terminal gives as a stop

// Reads one line without its line end (LF or CR LF), leaving out the escape sequences of arrow
// and function keys, which a terminal in line mode passes on as they come. At most cap - 1
// characters are stored, zero-terminated; *length receives the line's full length. 0 when input
// ended before any character, 1 otherwise.
int con_read_line(char* buf, size_t cap, size_t* length);

// The keys of a terminal's arrows and function keys come as one ESC each. Ctrl-Z typed on a
// terminal stops the program (host_suspend) and is no key.
uint8_t dos_key_check(); // the waiting key, 0 when none waits, 26 when input has ended
uint8_t dos_key_wait();  // waits for a key; 26 when input has ended

int keyboard_is_terminal(); // keys come from a terminal (not a file, a pipe or a test's script)

// Test hook: keys come from this script instead of standard input; when it is used up, a check
// finds no key (or the end of input, with end_after set).
void keyboard_script(const uint8_t* keys, size_t n, int end_after);
void keyboard_script_end();
// Test hook: forgets what was read of standard input, and that it had ended.
void keyboard_reset_input();
// How many key checks and key waits were made since keyboard_script.
unsigned long keyboard_script_checks();
unsigned long keyboard_script_waits();
