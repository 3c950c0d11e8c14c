// Console output, as DOS gives it: written through at once to a terminal, buffered when standard
// output is a file or a pipe. While a graphics mode is up the output is held, and it appears in
// order once the text screen is back.
#pragma once
#include <cstdarg>
#include <cstddef>

// printf-like, for the conversions %s, %d and %%. A control character inside a %s argument
// appears as '?', so that a file name cannot move the cursor or change the terminal.
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_flush();
void con_hold(int on); // on: keep output back (graphics mode); off: write out what waited
int con_is_terminal(); // standard output is a terminal

// Text formatted as con_printf formats it, into `out` (cut short where it has no room: `cap`
// bytes with the terminating zero); its length. For lines that wait somewhere before they are
// written, with con_write, as they were.
size_t con_format(char* out, size_t cap, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
size_t con_vformat(char* out, size_t cap, const char* format, va_list args);
void con_write(const char* text, size_t n);

// Text kept to be written later, which an exit may write from a signal handler at any moment: a
// larger buffer takes the old one's place only once it holds every byte, and the length grows
// only after the bytes are in, so the exit always finds whole text.
struct HeldText {
    char* buf;
    size_t len, cap;
};
// Appends n bytes, the buffer growing to at least `least` bytes; 0, with nothing changed, when no
// memory can be had.
int held_text_append(HeldText* to, const char* p, size_t n, size_t least);

// What follows the console's own lines at an exit: `follow` writes it with con_write_for_exit,
// as the exit writes the console (a signal's exit writes only what the console takes at once).
void con_at_exit_follow(void (*follow)(int may_wait));
void con_write_for_exit(const char* text, size_t n); // async-signal-safe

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
