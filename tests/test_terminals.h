// Real terminals for runs of the program: a pseudo-terminal that is its controlling terminal, and
// tmux, for what a person types and sees.
#pragma once
#include <chrono>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <thread>
#include <vector>

std::string run_command(const std::string& cmd); // what a shell command wrote to its output

// Asks `done` every `step_ms` until it holds or `ms` of waiting have passed.
template <class Pred> bool wait_for(Pred done, int ms, int step_ms = 20) {
    for (int waited = 0; waited < ms; waited += step_ms) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
    return done();
}

bool have_tmux();

// A tmux server of the test's own, with one session named "show".
struct Tmux {
    std::string socket;
    Tmux();
    ~Tmux();
    std::string cmd(const std::string& args) const; // a tmux command line for this server
    std::string pane(bool escapes) const;           // what the session's pane shows
    void keys(const std::string& keys) const;       // send-keys to the pane
};

// A command run on a pseudo-terminal of its own, in a session of its own: the terminal is its
// standard input and output and its controlling terminal, its process group the foreground one.
struct PtyRun {
    int master = -1, slave = -1;
    pid_t pid = -1;
    std::string seen; // everything it wrote so far
    PtyRun(const std::string& dir, const std::vector<std::string>& argv,
           const std::vector<std::string>& env);
    ~PtyRun();
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;
    // Reads what it writes until `text` has appeared since `from` or `ms` have passed.
    bool read_until(const std::string& text, int ms, size_t from = 0);
    void type(const std::string& keys);
    int wait(); // the wait status, once it has ended; what it wrote last is in `seen`
    struct termios settings() const; // the terminal's settings now
};
