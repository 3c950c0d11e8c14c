// Holds back the signals that end a run for the few lines that must not be cut in two: a
// temporary file's name and its entry in the table changing together, or console output going
// out together with the count of what went out. A signal that comes meanwhile ends the run as
// soon as they are done. Sigprocmask is async-signal-safe, so an exit path may hold them too.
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
