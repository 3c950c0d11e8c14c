// Console output, as DOS gives it: written through at once to a terminal, buffered when standard
// output is a file or a pipe. While a graphics mode is up the output is held, and it appears in
// order once the text screen is back.
#pragma once
#include <cstddef>

// printf-like, for the conversions %s, %d and %%. A control character inside a %s argument
// appears as '?', so that a file name cannot move the cursor or change the terminal.
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_flush();
void con_hold(int on); // on: keep output back (graphics mode); off: write out what waited
int con_is_terminal(); // standard output is a terminal

// For the exit paths: writes out whatever output waits. Async-signal-safe.
void con_flush_for_exit();

// Test hook: output goes into a string that con_captured() returns, instead of standard output.
void con_capture_begin();
const char* con_captured();
void con_capture_end();
