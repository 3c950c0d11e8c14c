#include "host/process.h"

#include <csignal>
#include <cstdlib>
#include <time.h>
#include <unistd.h>

#include "host/console.h"
#include "host/file.h"
#include "host/terminal.h"

static void (*restorers[4])() = {};
static bool fake_pauses = false;
static unsigned long paused_ms = 0;

void host_at_restore(void (*restore)()) {
    for (auto& r : restorers) {
        if (r == restore) return;
        if (!r) {
            r = restore;
            return;
        }
    }
}

static void give_back_everything() {
    for (auto r : restorers)
        if (r) r();
    term_restore();
    file_discard_all_temporaries();
}

static void on_signal(int sig) {
    give_back_everything();
    if (sig != SIGPIPE) con_flush_for_exit(); // the output has nowhere to go
    if (sig == SIGINT) _exit(1);              // Ctrl-C ends the run with status 1
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

void host_start() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // A broken pipe on standard output ends the run too, but tidily; so does a fault (an abort
    // on memory that cannot be had, say): the terminal is given back before the program dies.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS, SIGFPE})
        sigaction(sig, &sa, nullptr);
    // A file that passes the size limit fails its write instead of ending the program, so the
    // writer reports it and leaves no temporary file.
    signal(SIGXFSZ, SIG_IGN);
}

static volatile sig_atomic_t resized = 0;

static void on_resize(int) {
    resized = 1;
}

void host_watch_resize() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    struct sigaction sa {};
    sa.sa_handler = on_resize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no restart: a read that waits for a key returns, and the screen is redrawn
    sigaction(SIGWINCH, &sa, nullptr);
}

int host_take_resize() {
    if (!resized) return 0;
    resized = 0;
    return 1;
}

void dos_exit(int status) {
    give_back_everything();
    con_hold(0);
    con_flush_for_exit();
    std::exit(status);
}

void dos_pause_ms(unsigned ms) {
    if (fake_pauses) {
        paused_ms += ms;
        return;
    }
    timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

void pause_fake(int on) {
    fake_pauses = on != 0;
    paused_ms = 0;
}
unsigned long pause_total_ms() {
    return paused_ms;
}
