// Holds back the signals that end a run for the few lines that must not be cut in two: console
// output going out together with the count of what went out. A signal that comes meanwhile ends
// the run as soon as they are done. Sigprocmask is async-signal-safe, so an exit path may hold
// them too. (The file layer, which holds them for every file, uses the program's own hold of
// process.h, which costs no system call but does not serve an exit path.)
#pragma once
#include <csignal>

struct ExitSignalsHeld {
    sigset_t old;
    ExitSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &old);
    }
    ~ExitSignalsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    ExitSignalsHeld(const ExitSignalsHeld&) = delete;
    ExitSignalsHeld& operator=(const ExitSignalsHeld&) = delete;
};
