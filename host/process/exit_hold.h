// The one hold of the program's exits. A few steps must be done together or not at all: a
// temporary file's coming into being with its entry in the table of temporary files, its rename
// with that entry's end, a write to the console with the count of what went out. While one is
// held, a signal that ends the run (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) waits, and the
// release raises it again, so that it is taken as it would have been at once. Holds do not nest.
// Everything here is async-signal-safe.
#pragma once

// The main thread's hold. `cut_short`, when given, is called by a signal that comes meanwhile,
// for a step that could wait for long (a write to a console that nobody reads): it makes the
// step return early.
void exits_hold(void (*cut_short)() = nullptr);
void exits_release();
int exits_pending(); // 1 when a signal waits for the hold to end

// The same for the file layer's second thread, which takes no signal: a signal that comes while
// it holds waits, and its release hands the signal to the process. 0 when the program is ending
// already: the step must not begin.
int exits_hold_aside();
void exits_release_aside();

// For the handler of a signal that ends the run: 1 when the signal must wait for a hold, which
// raises it again at its end; 0 when the exit is to be taken now. Either way the program is
// ending from now on, and the second thread begins no held step any more.
int exits_defer(int sig);
// For an exit taken outside a handler (Ctrl-C read as a key) or on a fault: the program is
// ending, and `wait` waits for the second thread's held step, if one is under way.
void exits_begin(int wait);
