// The program's life on the host: start-up, pauses, stops, and every way out. Each exit gives the
// screen and the terminal back as they were and removes the file being written; so does a stop
// (Ctrl-Z), until the program goes on.
#pragma once

void host_start(); // once, first thing: arms the signal handlers
[[noreturn]] void dos_exit(int status);
void dos_pause_ms(unsigned ms);

// Ctrl-C read as a key: ends the run as the interrupt from the terminal would have (screen and
// terminal given back, the line ended, no temporary file left), passing the interrupt on to the
// terminal's foreground process group as the terminal does, so that a script running the
// program stops too. The process ends by SIGINT.
[[noreturn]] void host_interrupt();
// Ctrl-Z read as a key from a terminal: stops the program as the terminal would have (the
// foreground process group gets SIGTSTP); returns once it goes on.
void host_suspend();

// While held, a signal that ends the run (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) waits: it is
// taken when the hold ends, the way it would have been taken at once. For the few steps of a
// file's life that must be done together or not at all, such as a temporary file's coming into
// being and its entry in the table of temporary files. Holds do not nest.
void host_hold_exits();
void host_release_exits();
int host_exit_pending(); // 1 when a signal waits for the hold to end
// The same for the file layer's second thread, which finishes committed files beside the main
// one and never takes a signal: an exit waits until the step is done. 0 when the program is
// ending already: the step must not begin, and the thread waits for the end.
int host_hold_exits_aside();
void host_release_exits_aside();

// A function that gives back what the program changed on the screen (the presenter's alternate
// screen, the cursor). It runs on every exit, signals included, and before every stop, so it must
// be async-signal-safe.
void host_at_restore(void (*restore)());
// A function that takes up again what a restore function gave back for a stop, when the program
// goes on (fg). Async-signal-safe.
void host_at_resume(void (*resume)());
int host_take_resumed(); // 1 once after the program went on from a stop

// Test hooks: pauses only add up their length instead of sleeping.
void pause_fake(int on);
unsigned long pause_total_ms();

// The terminal's size changes: once asked for, a change is noticed (SIGWINCH) and reported once
// by host_take_resize. The signal interrupts a key wait, so that the wait can redraw the screen.
void host_watch_resize();
int host_take_resize(); // 1 when the size changed since the last call
