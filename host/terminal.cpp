#include "host/terminal.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "host/process.h"

static struct termios saved;
static volatile sig_atomic_t have_saved = 0;
static volatile sig_atomic_t raw_depth = 0;

// Keeps the terminal's settings and puts it in raw mode; async-signal-safe. Standard input that
// is no terminal has no settings, and is left alone.
static void make_raw() {
    struct termios t;
    if (tcgetattr(STDIN_FILENO, &t) != 0) return;
    saved = t;
    have_saved = 1;
    t.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
    t.c_iflag &= tcflag_t(~(IXON | ICRNL));
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

// The terminal's exit step: the user's settings at every exit and while stopped, raw mode again
// when the program goes on where it was raw.
static void terminal_at_exit(ExitMoment moment) {
    if (moment == MOMENT_STOP)
        term_suspend();
    else if (moment == MOMENT_GO_ON)
        term_resume();
    else
        term_restore();
}

void term_raw_begin() {
    host_exit_step(EXIT_STEP_TERMINAL, terminal_at_exit);
    raw_depth = raw_depth + 1;
    if (raw_depth > 1) return;
    make_raw();
}

void term_raw_end() {
    if (raw_depth == 0) return;
    raw_depth = raw_depth - 1;
    if (raw_depth > 0) return;
    if (have_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void term_restore() {
    raw_depth = 0;
    if (have_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void term_suspend() {
    if (raw_depth > 0 && have_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void term_resume() {
    // The user may have changed the settings meanwhile: they are kept anew.
    if (raw_depth > 0) make_raw();
}
