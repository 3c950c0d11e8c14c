// The terminal on standard input. It is put in non-canonical, no-echo mode with signals off only
// while a key is checked for or waited for and while a graphics mode is up, so that a key typed
// during a show waits for the program and Ctrl-C reaches it as the code 3. Otherwise it is left as
// the user had it, and it is given back at every exit.
#pragma once

// 1 when standard input or output is the controlling terminal and the program is not in its
// foreground process group (a run started with '&'): it leaves the terminal's settings alone then,
// and runs as it would without a terminal, since touching them would stop it. Async-signal-safe.
int term_in_background();

void term_raw_begin(); // nests: each begin needs its end
void term_raw_end();
void term_restore(); // back to the user's settings at once; async-signal-safe

// Around a stop (Ctrl-Z): the user's settings while the program is stopped, raw mode again when
// it goes on, where it was raw before. Async-signal-safe.
void term_suspend();
void term_resume();
