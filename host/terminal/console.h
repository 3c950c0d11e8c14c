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

// Lines whose place is after an outcome not yet known: from con_defer_begin on, output waits in a
// queue of its own; con_printf_ahead writes ahead of that queue, and con_defer_end puts the queue
// after what went ahead. con_defer_begin is given the start of the line that tells a failure of
// that outcome (printf-like, as con_printf), for an exit to finish with the failure's words.
void con_defer_begin(const char* failure_format, ...) __attribute__((format(printf, 1, 2)));
void con_printf_ahead(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_defer_end();

// For the end of the run, once every line is out: 1 when standard output took everything; else
// says "quillet: write error: <reason>" on standard error (once) and gives 0.
int con_report_write_error();

// One line on standard error: "quillet: ", the text (printf-like, as con_printf) and a line end.
void con_error_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test hook: output goes into a string that con_captured() returns, instead of standard output;
// lines for standard error go into con_captured_errors().
void con_capture_begin();
const char* con_captured();
const char* con_captured_errors();
void con_capture_end();
// Test hook: con_is_terminal answers `answer` (1 or 0) from now on; -1 asks the host again.
void con_test_terminal(int answer);
