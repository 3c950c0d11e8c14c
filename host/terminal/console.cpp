#include "host/terminal/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <time.h>
#include <unistd.h>

#include "host/process/exit_hold.h"
#include "host/process/process.h"
#include "host/terminal/write_all.h"

// Output that waits to be written: the console's buffer. It grows as a new block, filled before
// it takes the old one's place and the old one is freed: an exit on a signal at any moment
// writes out a whole buffer.
struct Waiting : HeldText {
    volatile sig_atomic_t line_open; // its last character is not a line end
};
static Waiting out{};
static int held = 0;
static int terminal = -1;
static bool capturing = false;
static std::string captured, captured_errors;

// The first failure to write standard output (a full disk, say), as an error number: the run
// ends by saying so.
static volatile sig_atomic_t out_error = 0;

int con_report_write_error() {
    if (!out_error) return 1;
    char reason[128];
    std::snprintf(reason, sizeof reason, "%s", std::strerror(out_error));
    if (reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = char(reason[0] - 'A' + 'a');
    out_error = 0; // said once
    con_error_line("write error: %s", reason);
    return 0;
}

int con_is_terminal() {
    if (terminal < 0) terminal = isatty(STDOUT_FILENO) ? 1 : 0;
    return terminal;
}

void con_test_terminal(int answer) {
    terminal = answer;
}

// Writing to the console. A write to a pipe that nobody reads, or to a terminal stopped with
// Ctrl-S, waits for as long as that lasts; a signal that ends the run must not. The exits are
// held while a write goes out and its bytes leave the buffer, so that an exit never writes them
// again; a signal meanwhile makes the console stop waiting (con_stop_waiting), the write returns
// with what went out, and the exit is taken once the buffer says so.
static volatile sig_atomic_t given_up = 0; // an exit found the console blocked
static void take_part_in_exits();
static void con_stop_waiting();

// The first `n` bytes of `w` went out.
static void drop_front(Waiting& w, size_t n) {
    if (!n) return;
    std::memmove(w.buf, w.buf + n, w.len - n);
    w.len -= n;
}

// Writes n bytes to the console, then hands `done` how many went out, before an exit can be
// taken: all of them unless an exit came.
template <typename Done> static void write_console(const char* p, size_t n, Done done) {
    exits_hold(con_stop_waiting);
    size_t sent = 0;
    while (sent < n) {
        ssize_t w = write(STDOUT_FILENO, p + sent, n - sent);
        if (w > 0) {
            sent += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR && !exits_pending()) continue;
        if (!exits_pending() && !out_error) out_error = w < 0 && errno ? errno : EIO;
        break; // the console fails, or an exit waits
    }
    done(sent);
    exits_release(); // an exit that came meanwhile is taken here, and writes what is left
}

// Writes out what waits in the console's buffer.
static void write_out() {
    if (out.len) write_console(out.buf, out.len, [](size_t sent) { drop_front(out, sent); });
}

// The flags of standard output as the program found them, while an exit has made its writes
// return at once; -1 otherwise.
static volatile sig_atomic_t flags_found = -1;

// For a signal that comes while a write to the console waits: the write returns with what went
// out, so that the exit can be taken.
static void con_stop_waiting() {
    if (flags_found >= 0) return;
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK)) return;
    flags_found = flags;
    fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
}

// Standard output as it was: others share it (the shell's terminal).
static void wait_again() {
    if (flags_found < 0) return;
    fcntl(STDOUT_FILENO, F_SETFL, int(flags_found));
    flags_found = -1;
}

// How long an exit on a signal waits for a console that takes nothing: a reader that is only
// slow still gets every line, a pipe that nobody reads does not keep the program.
constexpr long EXIT_GRACE_MS = 300;
static timespec exit_deadline{};

static long ms_to_deadline() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (exit_deadline.tv_sec - now.tv_sec) * 1000 +
           (exit_deadline.tv_nsec - now.tv_nsec) / 1000000;
}

// For an exit on a signal: writes what the console takes until the deadline, never waiting in
// a write, and gives up on it for good when the deadline passes. How much went out.
static size_t write_for_exit(const char* p, size_t n) {
    size_t sent = 0;
    while (!given_up && sent < n) {
        ssize_t w = write(STDOUT_FILENO, p + sent, n - sent);
        if (w > 0) {
            sent += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        pollfd ready{STDOUT_FILENO, POLLOUT, 0};
        long left = ms_to_deadline();
        if (w == 0 || errno != EAGAIN || left <= 0 || poll(&ready, 1, int(left)) <= 0) given_up = 1;
    }
    return sent;
}

// One piece of an exit's output, kept in `w` (or none) until it went out.
static bool put_for_exit(const char* p, size_t n, Waiting* w, int may_wait) {
    if (may_wait) {
        write_console(p, n, [w](size_t sent) {
            if (w) drop_front(*w, sent);
        });
        return true;
    }
    size_t sent = write_for_exit(p, n);
    if (w) drop_front(*w, sent);
    return !given_up;
}

// What follows the console's own lines at an exit, and whether this exit may wait for the
// console (the end of a run) or not (a signal).
static void (*follower)(int may_wait) = nullptr;
static volatile sig_atomic_t exit_may_wait = 1;

void con_at_exit_follow(void (*follow)(int may_wait)) {
    follower = follow;
}

void con_write_for_exit(const char* p, size_t n) {
    if (n && put_for_exit(p, n, nullptr, exit_may_wait)) out.line_open = p[n - 1] != '\n';
}

// For the exits: writes out whatever output waits, then what follows it. An exit on a signal
// (`may_wait` 0) waits a moment at most for a console that takes nothing, then gives up on it: a
// pipe that nobody reads or a stopped terminal must not keep the program from ending.
static void flush_for_exit(int may_wait) {
    exit_may_wait = may_wait;
    if (!may_wait) {
        con_stop_waiting();
        clock_gettime(CLOCK_MONOTONIC, &exit_deadline);
        exit_deadline.tv_nsec += EXIT_GRACE_MS * 1000000;
        exit_deadline.tv_sec += exit_deadline.tv_nsec / 1000000000;
        exit_deadline.tv_nsec %= 1000000000;
    }
    if (put_for_exit(out.buf, out.len, &out, may_wait) && follower) follower(may_wait);
    if (!may_wait) wait_again();
}

void con_flush() {
    if (held) return;
    write_out();
}

int held_text_append(HeldText* to, const char* p, size_t n, size_t least) {
    if (to->len + n > to->cap) {
        size_t want = (to->len + n) * 2 < least ? least : (to->len + n) * 2;
        char* grown = static_cast<char*>(std::malloc(want));
        if (!grown) return 0;
        if (to->len) std::memcpy(grown, to->buf, to->len);
        char* old = to->buf;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        to->buf = grown;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::free(old);
        to->cap = want;
    }
    std::memcpy(to->buf + to->len, p, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    to->len += n;
    return 1;
}

// Appends to `to`; 0 when there is no room.
static bool append_to(Waiting& to, const char* p, size_t n) {
    if (!held_text_append(&to, p, n, 65536)) return false;
    if (n) to.line_open = p[n - 1] != '\n';
    return true;
}

static void append(const char* p, size_t n) {
    if (capturing) {
        captured.append(p, n);
        return;
    }
    if (!append_to(out, p, n)) { // no room to hold it: write what waits, then this, straight out
        write_out();
        write_console(p, n, [p](size_t sent) {
            if (sent) out.line_open = p[sent - 1] != '\n';
        });
    }
}

// Where formatted text goes: the console's buffer, or a line for standard error.
using Sink = void (*)(const char* p, size_t n, void* to);

static void to_console(const char* p, size_t n, void*) {
    append(p, n);
}

static void to_string(const char* p, size_t n, void* to) {
    static_cast<std::string*>(to)->append(p, n);
}

// Into a buffer of a fixed size, as far as it has room.
struct Bounded {
    char* out;
    size_t cap, len;
};
static void to_bounded(const char* p, size_t n, void* to) {
    auto* b = static_cast<Bounded*>(to);
    if (n > b->cap - 1 - b->len) n = b->cap - 1 - b->len;
    std::memcpy(b->out + b->len, p, n);
    b->len += n;
    b->out[b->len] = '\0';
}

static void put_name(Sink sink, void* to, const char* s) {
    for (; *s; ++s) {
        char c = *s;
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
        sink(&c, 1, to);
    }
}

static void format(Sink sink, void* to, const char* text, va_list args) {
    for (const char* p = text; *p; ++p) {
        if (*p != '%') {
            const char* q = p;
            while (*q && *q != '%') ++q;
            sink(p, size_t(q - p), to);
            p = q - 1;
            continue;
        }
        char conv = *++p;
        if (conv == 's') {
            const char* s = va_arg(args, const char*);
            put_name(sink, to, s ? s : "(null)");
        } else if (conv == 'd') {
            char num[16];
            int len = std::snprintf(num, sizeof num, "%d", va_arg(args, int));
            sink(num, size_t(len), to);
        } else if (conv == '%') {
            sink("%", 1, to);
        } else {
            if (!conv) break;
            sink(p - 1, 2, to);
        }
    }
}

// Written through to a terminal, in large blocks elsewhere.
static void after_output() {
    if (!held && !capturing && con_is_terminal())
        con_flush();
    else if (!held && out.len >= 65536)
        con_flush();
}

void con_printf(const char* fmt, ...) {
    take_part_in_exits();
    va_list args;
    va_start(args, fmt);
    format(to_console, nullptr, fmt, args);
    va_end(args);
    after_output();
}

size_t con_vformat(char* out, size_t cap, const char* fmt, va_list args) {
    Bounded b{out, cap, 0};
    if (cap) out[0] = '\0';
    if (cap < 2) return 0;
    format(to_bounded, &b, fmt, args);
    return b.len;
}

size_t con_format(char* out, size_t cap, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    size_t n = con_vformat(out, cap, fmt, args);
    va_end(args);
    return n;
}

void con_write(const char* p, size_t n) {
    if (!n) return;
    take_part_in_exits();
    append(p, n);
    after_output();
}

void con_error_line(const char* fmt, ...) {
    std::string line = "quillet: ";
    va_list args;
    va_start(args, fmt);
    format(to_string, &line, fmt, args);
    va_end(args);
    line += '\n';
    if (capturing) {
        captured_errors += line;
        return;
    }
    con_flush(); // what came before stays before it on a terminal that shows both
    write_all(STDERR_FILENO, line.data(), line.size());
}

// For an interrupt, after flush_for_exit: ends the line that the output left open, so that the
// shell's prompt starts on a line of its own.
static void end_line_for_exit() {
    if (out.line_open && !given_up) {
        con_stop_waiting();
        write_for_exit("\n", 1);
        wait_again();
    }
    out.line_open = false;
}

void con_hold(int on) {
    held = on;
    if (!on && !capturing) {
        // Whatever waited goes out now, in order; buffered output stays buffered.
        if (con_is_terminal()) con_flush();
    }
}

void con_capture_begin() {
    con_flush();
    capturing = true;
    captured.clear();
    captured_errors.clear();
}
const char* con_captured() {
    return captured.c_str();
}
const char* con_captured_errors() {
    return captured_errors.c_str();
}
void con_capture_end() {
    capturing = false;
}

// The console's exit step: what waits goes out, and what follows it (con_at_exit_follow). A
// broken pipe leaves nothing to write to.
static void console_at_exit(ExitMoment moment) {
    if (moment == MOMENT_STOP || moment == MOMENT_GO_ON || moment == MOMENT_OUTPUT_GONE) return;
    bool at_end = moment == MOMENT_END;
    if (at_end) con_hold(0);
    flush_for_exit(at_end);
    if (moment == MOMENT_INTERRUPT) end_line_for_exit();
    if (at_end && !con_report_write_error()) host_exit_status(1); // lines lost fail the run
}

static void take_part_in_exits() {
    static bool taking_part = false;
    if (taking_part) return;
    taking_part = true;
    host_exit_step(EXIT_STEP_CONSOLE, console_at_exit);
}
