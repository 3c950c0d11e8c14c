#include "host/process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "host/console.h"
#include "host/file.h"
#include "host/keyboard.h"
#include "host/terminal.h"

static void (*restorers[4])() = {};
static void (*resumers[4])() = {};
static volatile sig_atomic_t resumed = 0;
static bool fake_pauses = false;
static unsigned long paused_ms = 0;

static void add_hook(void (*hooks[4])(), void (*hook)()) {
    for (int i = 0; i < 4; ++i) {
        if (hooks[i] == hook) return;
        if (!hooks[i]) {
            hooks[i] = hook;
            return;
        }
    }
}

void host_at_restore(void (*restore)()) {
    add_hook(restorers, restore);
}

void host_at_resume(void (*resume)()) {
    add_hook(resumers, resume);
}

int host_take_resumed() {
    if (!resumed) return 0;
    resumed = 0;
    return 1;
}

// The file layer's second thread (file.h) holds the exits with a flag of its own, since the
// handler runs on the main thread: an exit waits for the step it holds, and no such step begins
// once the program is ending. Lock-free atomics, which a handler may use.
static std::atomic<int> aside_held{0};
static std::atomic<int> ending{0};

int host_hold_exits_aside() {
    aside_held.store(1);
    if (!ending.load()) return 1;
    aside_held.store(0);
    return 0;
}

void host_release_exits_aside() {
    aside_held.store(0);
}

static void give_back_everything() {
    for (auto r : restorers)
        if (r) r();
    term_restore();
    ending.store(1);
    while (aside_held.load()) {
        // a rename, at most: then the temporary's name has left the table
    }
    file_discard_all_temporaries();
}

// What the console holds, and the deferred lines as the target they wait behind ended: told in
// their place when it failed, dropped when it was stopped before its rename. `may_wait` 0 on a
// signal, which must not wait for a console that nobody reads.
static void write_console_for_exit(int may_wait) {
    const char* why = "";
    int ended = file_aside_outcome_for_exit(&why);
    con_flush_for_exit(ended < 0    ? CON_OUTCOME_UNKNOWN
                       : ended == 0 ? CON_OUTCOME_FAILED
                                    : CON_OUTCOME_DONE,
                       why, may_wait);
}

static void set_mask(int how, int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(how, &set, nullptr);
}

// Ends the process by `sig`, its default action, as a shell expects of an interrupted program.
[[noreturn]] static void die_by(int sig) {
    signal(sig, SIG_DFL);
    raise(sig);
    set_mask(SIG_UNBLOCK, sig); // a signal handler holds its own signal back until now
    _exit(128 + sig);
}

// The hold is the program's own flag rather than the kernel's signal mask: it costs no system
// call, and a file is written a few times a second.
static volatile sig_atomic_t exits_held = 0;
static volatile sig_atomic_t held_signal = 0;

static bool ends_the_run(int sig) {
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT || sig == SIGPIPE;
}

static void on_signal(int sig) {
    if (exits_held && ends_the_run(sig)) {
        if (!held_signal) held_signal = sig; // the first one is the one taken
        con_stop_waiting();                  // a write to the console must not keep it
        return;
    }
    give_back_everything();
    if (sig == SIGPIPE) _exit(128 + sig); // the output has nowhere to go
    write_console_for_exit(0);
    if (sig == SIGINT) {
        con_end_line_for_exit();
        die_by(sig);
    }
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

// Ctrl-Z, the signal or the key: the screen and the terminal as the user had them while the
// program is stopped, and back as the program had them when it goes on.
static void on_stop(int sig) {
    int saved_errno = errno;
    for (auto r : restorers)
        if (r) r();
    term_suspend();
    signal(sig, SIG_DFL);
    raise(sig);
    set_mask(SIG_UNBLOCK, sig); // stopped here until the program goes on
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
    term_resume();
    for (auto r : resumers)
        if (r) r();
    resumed = 1;
    errno = saved_errno;
}

void host_hold_exits() {
    exits_held = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst); // no step of the hold moves before it
}

int host_exit_pending() {
    return held_signal != 0;
}

void host_release_exits() {
    std::atomic_signal_fence(std::memory_order_seq_cst); // nor after it
    exits_held = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    int sig = held_signal;
    if (!sig) return;
    // Taken as the handler takes it, with the signal held back as it is while its handler runs.
    set_mask(SIG_BLOCK, sig);
    on_signal(sig); // ends the program
}

void host_start() {
    // A program started with standard input, output or error closed would give that number to
    // the next file it opens, and then write the console into a picture: each takes /dev/null.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); // the lowest free number
        if (null > fd) {
            dup2(null, fd);
            close(null);
        }
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // A broken pipe on standard output ends the run too, but tidily; so does a fault (an abort
    // on memory that cannot be had, say): the terminal is given back before the program dies.
    for (int sig : {SIGTERM, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS, SIGFPE})
        sigaction(sig, &sa, nullptr);
    // Signals that the program was started ignoring stay ignored: a shell starts a command in
    // the background that way, so that an interrupt meant for the foreground passes it by, and
    // nohup so that it outlives the terminal.
    for (int sig : {SIGINT, SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
    }
    // A read or write that a stop interrupted goes on after it, as on a file system that would
    // fail it otherwise; a key wait, which polls, returns, and the screen is drawn again.
    sa.sa_handler = on_stop;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, nullptr);
    // A file that passes the size limit fails its write instead of ending the program, so the
    // writer reports it and leaves no temporary file.
    signal(SIGXFSZ, SIG_IGN);
}

// The signal that a terminal sends for a key, to its foreground process group (the program and,
// say, the script that runs it), or to the program alone when the key came from elsewhere.
static void pass_on(int sig) {
    pid_t group = keyboard_is_terminal() ? tcgetpgrp(STDIN_FILENO) : -1;
    if (group > 0 && kill(-group, sig) == 0 && group == getpgrp()) return; // the program too
    raise(sig);
}

void host_interrupt() {
    set_mask(SIG_BLOCK, SIGINT); // the handler is not to run halfway through this
    give_back_everything();
    write_console_for_exit(0);
    con_end_line_for_exit();
    signal(SIGINT, SIG_DFL);
    pass_on(SIGINT);
    die_by(SIGINT);
}

void host_suspend() {
    pass_on(SIGTSTP);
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
    file_wait_aside(); // a run's last commit is in place before the program ends
    give_back_everything();
    con_hold(0);
    write_console_for_exit(1);
    if (!con_report_write_error()) status = 1; // lines lost are a failure of the run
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
