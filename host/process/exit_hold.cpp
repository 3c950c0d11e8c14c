#include "host/process/exit_hold.h"

#include <atomic>
#include <csignal>
#include <time.h>
#include <unistd.h>

// Lock-free atomics, which a handler may use. The handler runs on the main thread only: the
// second thread holds every signal back.
static std::atomic<int> held{0};       // the main thread's hold
static std::atomic<int> held_aside{0}; // the second thread's
static std::atomic<int> ending{0};
static std::atomic<int> pending{0}; // the first signal that came while held
static void (*volatile cut_short_now)() = nullptr;

// Takes the signal that waited, if one did: on this thread, or, from the second thread, on the
// process (that is, on the main thread).
static void take_pending(bool main_thread) {
    int sig = pending.exchange(0);
    if (!sig) return;
    if (main_thread)
        raise(sig);
    else
        kill(getpid(), sig);
}

void exits_hold(void (*cut_short)()) {
    cut_short_now = cut_short;
    held.store(1);
}

void exits_release() {
    held.store(0);
    cut_short_now = nullptr;
    if (!held_aside.load()) take_pending(true);
}

int exits_pending() {
    return pending.load() != 0;
}

int exits_hold_aside() {
    held_aside.store(1);
    if (!ending.load()) return 1;
    exits_release_aside();
    return 0;
}

void exits_release_aside() {
    held_aside.store(0);
    if (!held.load()) take_pending(false);
}

int exits_defer(int sig) {
    ending.store(1);
    // Kept before the holds are looked at: a release that comes between finds it.
    int none = 0;
    pending.compare_exchange_strong(none, sig);
    if (held.load() || held_aside.load()) {
        void (*cut)() = cut_short_now;
        if (held.load() && cut) cut();
        return 1;
    }
    pending.store(0); // taken now
    return 0;
}

void exits_begin(int wait) {
    ending.store(1);
    while (wait && held_aside.load()) { // a rename, at most
        timespec t{0, 1000000};
        nanosleep(&t, nullptr);
    }
}
