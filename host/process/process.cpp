#include "host/process/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <time.h>
#include <unistd.h>

#include "host/process/exit_hold.h"

constexpr int MOST_PER_STEP = 4;
static void (*steps[EXIT_STEPS][MOST_PER_STEP])(ExitMoment) = {};
static volatile sig_atomic_t resumed = 0;
static bool fake_pauses = false;
static unsigned long paused_ms = 0;

void host_exit_step(ExitStep step, void (*run)(ExitMoment)) {
    for (auto& slot : steps[step]) {
        if (slot == run) return;
        if (!slot) {
            slot = run;
            return;
        }
    }
}

// The steps in their order, or, for a stop's going on, in the reverse one.
static void run_steps(ExitMoment moment) {
    bool backwards = moment == MOMENT_GO_ON;
    for (int i = 0; i < EXIT_STEPS; ++i) {
        for (auto run : steps[backwards ? EXIT_STEPS - 1 - i : i])
            if (run) run(moment);
    }
}

int host_take_resumed() {
    if (!resumed) return 0;
    resumed = 0;
    return 1;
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

static bool ends_the_run(int sig) {
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT || sig == SIGPIPE;
}

static void on_signal(int sig) {
    if (ends_the_run(sig)) {
        if (exits_defer(sig)) return; // taken again when the hold ends
    } else {
        exits_begin(0); // a fault: no waiting for anything
    }
    if (sig == SIGPIPE) { // the output has nowhere to go
        run_steps(MOMENT_OUTPUT_GONE);
        _exit(128 + sig);
    }
    run_steps(sig == SIGINT ? MOMENT_INTERRUPT : MOMENT_SIGNAL);
    if (sig == SIGINT) die_by(sig);
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

// Ctrl-Z, the signal or the key: the screen and the terminal as the user had them while the
// program is stopped, and back as the program had them when it goes on.
static void on_stop(int sig) {
    int saved_errno = errno;
    run_steps(MOMENT_STOP);
    signal(sig, SIG_DFL);
    raise(sig);
    set_mask(SIG_UNBLOCK, sig); // stopped here until the program goes on
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
    run_steps(MOMENT_GO_ON);
    resumed = 1;
    errno = saved_errno;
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
static void pass_on(int sig, bool from_terminal) {
    pid_t group = from_terminal ? tcgetpgrp(STDIN_FILENO) : -1;
    if (group > 0 && kill(-group, sig) == 0 && group == getpgrp()) return; // the program too
    raise(sig);
}

void host_interrupt(int from_terminal) {
    set_mask(SIG_BLOCK, SIGINT); // the handler is not to run halfway through this
    exits_begin(1);
    run_steps(MOMENT_INTERRUPT);
    signal(SIGINT, SIG_DFL);
    pass_on(SIGINT, from_terminal != 0);
    die_by(SIGINT);
}

void host_suspend() {
    pass_on(SIGTSTP, true);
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

// A step of the run's end that finds the run failed after all (lines lost) says so here.
static int end_status = -1;

void host_exit_status(int status) {
    end_status = status;
}

void dos_exit(int status) {
    run_steps(MOMENT_END); // a run's last target is in place before the program ends
    std::exit(end_status >= 0 ? end_status : status);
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
