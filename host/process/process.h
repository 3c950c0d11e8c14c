// The program's life on the host: start-up, pauses, stops, and every way out. Each way out runs
// the exit steps that the layers have registered, in one order; so does a stop (Ctrl-Z), which
// runs them backwards when the program goes on.
#pragma once

void host_start(); // once, first thing: arms the signal handlers
[[noreturn]] void dos_exit(int status);
void dos_pause_ms(unsigned ms);

// The steps of every way out, each a layer's own, run in this order; a stop runs them in it too,
// and its going on in the reverse one.
enum ExitStep {
    EXIT_STEP_SCREEN,   // the presenter's alternate screen and cursor
    EXIT_STEP_TERMINAL, // the terminal's settings
    EXIT_STEP_FILES,    // the file being written, the target going in place
    EXIT_STEP_CONSOLE,  // the lines that wait to be written
    EXIT_STEPS
};
// What a step is run for. Every moment but the end of a run comes in a signal's handler: the
// step must then be async-signal-safe and wait for nothing.
enum ExitMoment {
    MOMENT_END,         // the run ends (dos_exit): a step may wait
    MOMENT_SIGNAL,      // a signal ends the run
    MOMENT_INTERRUPT,   // Ctrl-C, the signal or the key: as a signal, and the line is ended
    MOMENT_OUTPUT_GONE, // a broken pipe on standard output: as a signal, nothing more is written
    MOMENT_STOP,        // Ctrl-Z: the user's screen and terminal while the program is stopped
    MOMENT_GO_ON,       // fg: the program's again
};
void host_exit_step(ExitStep step, void (*run)(ExitMoment moment)); // each function once
void host_exit_status(int status); // for a step of the run's end: the run ends with `status`
int host_take_resumed();           // 1 once after the program went on from a stop

// Ctrl-C read as a key: ends the run as the interrupt from the terminal would have (the exit
// steps of an interrupt), passing the interrupt on to the terminal's foreground process group
// as the terminal does where the key came from it (`from_terminal`), so that a script running
// the program stops too. The process ends by SIGINT.
[[noreturn]] void host_interrupt(int from_terminal);
// Ctrl-Z read as a key from a terminal: stops the program as the terminal would have (the
// foreground process group gets SIGTSTP); returns once it goes on.
void host_suspend();

// Test hooks: pauses only add up their length instead of sleeping.
void pause_fake(int on);
unsigned long pause_total_ms();

// The terminal's size changes: once asked for, a change is noticed (SIGWINCH) and reported once
// by host_take_resize. The signal interrupts a key wait, so that the wait can redraw the screen.
void host_watch_resize();
int host_take_resize(); // 1 when the size changed since the last call
