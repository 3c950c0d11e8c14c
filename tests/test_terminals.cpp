/*
 * Runs programs under test on real terminals, by shell command or by fork. The tmux side builds
 * each command line in cmd() and hands it to run_command(), whose captured output is the pane's
 * text. The pseudo-terminal side forks in its constructor, after which type() writes to the master
 * and read_until() gathers output into `seen`, which wait() also uses to drain the terminal.
 */
#include "tests/test_terminals.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

std::string run_command(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

bool have_tmux() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

Tmux::Tmux() {
    static int made = 0;
    // The process id separates test processes and the counter separates servers within one:
    // process 812 gets quillet-test-812-0, then quillet-test-812-1.
    socket = "quillet-test-" + std::to_string(getpid()) + "-" + std::to_string(made++);
}

Tmux::~Tmux() {
    run_command(cmd("kill-server 2>/dev/null"));
}

std::string Tmux::cmd(const std::string& args) const {
    return "env -u TMUX tmux -L " + socket + " -f /dev/null " + args;
}

std::string Tmux::pane(bool escapes) const {
    return run_command(
        cmd(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t show 2>/dev/null"));
}

void Tmux::keys(const std::string& keys) const {
    run_command(cmd("send-keys -t show " + keys));
}

PtyRun::PtyRun(const std::string& dir, const std::vector<std::string>& argv,
               const std::vector<std::string>& env) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    std::string name = ptsname(master);
    // The parent keeps its own slave descriptor open, since settings() reads through it even after
    // the child has ended.
    slave = open(name.c_str(), O_RDWR | O_NOCTTY);
    std::vector<std::string> a = argv, e = env;
    std::vector<char*> args, envp;
    for (auto& s : a) args.push_back(s.data());
    args.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        // Only a session leader without a terminal can take one, so this must come before
        // TIOCSCTTY.
        setsid();
        int fd = open(name.c_str(), O_RDWR); // the session's controlling terminal
        ioctl(fd, TIOCSCTTY, 0);
        dup2(fd, 0);
        dup2(fd, 1);
        // Ignored signals and the signal mask survive execve, so both are reset here.
        for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTERM}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
}

PtyRun::~PtyRun() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
}

bool PtyRun::read_until(const std::string& text, int ms, size_t from) {
    // Only polls that bring nothing add to `waited`; arriving output costs none of `ms`.
    for (int waited = 0; seen.find(text, from) == std::string::npos;) {
        if (waited >= ms) return false;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) {
            waited += 20;
            continue;
        }
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, size_t(n));
    }
    return true;
}

void PtyRun::type(const std::string& keys) {
    if (write(master, keys.data(), keys.size()) < 0) return;
}

int PtyRun::wait() {
    int status = 0;
    // The terminal's output is drained meanwhile, so that a program writing much never blocks.
    for (int waited = 0; waited < 20000; waited += 20) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        // The text is not expected to appear, so this call just collects output until 20 ms pass
        // in silence.
        read_until("\x01never written", 20, seen.size());
        if (done == pid) {
            // Already reaped, so the destructor must not signal this number again.
            pid = -1;
            read_until("\x01never written", 100, seen.size());
            return status;
        }
    }
    return -1;
}

struct termios PtyRun::settings() const {
    struct termios t {};
    tcgetattr(slave, &t);
    return t;
}
