#include "host/terminal/terminal.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "host/process/process.h"

static struct termios saved;
static volatile sig_atomic_t have_saved = 0;
static volatile sig_atomic_t raw_depth = 0;

static bool not_in_foreground(int fd) {
    pid_t group = tcgetpgrp(fd); // -1 for a descriptor that is no controlling terminal
    return group > 0 && group != getpgrp();
}

int term_in_background() {
    return not_in_foreground(STDIN_FILENO) || not_in_foreground(STDOUT_FILENO) ? 1 : 0;
}

// The user's settings back; not from the background, where the terminal would stop the program
// for it (and the program never changed them there).
static void give_back_settings() {
    if (have_saved && !term_in_background()) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

// Keeps the terminal's settings and puts it in raw mode; async-signal-safe. Standard input that
// is no terminal has no settings, and is left alone.
static void make_raw() {
    struct termios t;
    if (term_in_background() || tcgetattr(STDIN_FILENO, &t) != 0) return;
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
    give_back_settings();
}

void term_restore() {
    raw_depth = 0;
    give_back_settings();
}

void term_suspend() {
    if (raw_depth > 0) give_back_settings();
}

void term_resume() {
    // The user may have changed the settings meanwhile: they are kept anew.
    if (raw_depth > 0) make_raw();
}
