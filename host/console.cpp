#include "host/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/exit_signals.h"
#include "host/write_all.h"

// Output that waits to be written: the console's buffer, and the queue of lines deferred until
// an outcome that goes before them is known. Each grows as a new block, filled before it takes
// the old one's place and the old one is freed: an exit on a signal at any moment writes out
// whole buffers.
struct Waiting {
    char* buf;
    size_t len, cap;
    volatile sig_atomic_t line_open; // its last character is not a line end
};
static Waiting out{};
static Waiting deferred{};
static bool deferring = false;
static int held = 0;
static int terminal = -1;
static bool capturing = false;
static std::string captured, captured_errors;

// The first failure to write standard output (a full disk, say), as an error number: the run
// ends by saying so.
static volatile sig_atomic_t out_error = 0;

static void write_stdout(const void* p, size_t n) {
    if (!write_all(STDOUT_FILENO, p, n) && !out_error) out_error = errno ? errno : EIO;
}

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

// Writes out what waits in the console's buffer. The signals that end a run wait meanwhile: one
// delivered as the write returns, before the buffer is marked empty, would have the exit write
// the same lines again.
static void write_out() {
    ExitSignalsHeld held;
    if (out.len) write_stdout(out.buf, out.len);
    out.len = 0;
}

void con_flush_for_exit(int with_deferred) {
    write_out();
    if (!with_deferred || !deferred.len) return;
    ExitSignalsHeld held;
    write_stdout(deferred.buf, deferred.len);
    out.line_open = deferred.line_open; // written last
    deferred.len = 0;
}

void con_flush() {
    if (held) return;
    write_out();
}

// Appends to `to`; 0 when there is no room.
static bool append_to(Waiting& to, const char* p, size_t n) {
    if (to.len + n > to.cap) {
        size_t want = (to.len + n) * 2 < 65536 ? 65536 : (to.len + n) * 2;
        char* grown = static_cast<char*>(std::malloc(want));
        if (!grown) return false;
        if (to.len) std::memcpy(grown, to.buf, to.len);
        char* old = to.buf;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        to.buf = grown;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::free(old);
        to.cap = want;
    }
    std::memcpy(to.buf + to.len, p, n);
    to.len += n;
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
        write_stdout(p, n);
        if (n) out.line_open = p[n - 1] != '\n';
    }
}

// Where formatted text goes: the console's buffer, or a line for standard error.
using Sink = void (*)(const char* p, size_t n, void* to);

static void to_console(const char* p, size_t n, void*) {
    if (!deferring) {
        append(p, n);
    } else if (!append_to(deferred, p, n)) { // no room to defer it: the order gives way
        con_defer_end();
        deferring = true;
        append(p, n);
    }
}

static void ahead(const char* p, size_t n, void*) {
    append(p, n);
}

static void to_string(const char* p, size_t n, void* to) {
    static_cast<std::string*>(to)->append(p, n);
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
    va_list args;
    va_start(args, fmt);
    format(to_console, nullptr, fmt, args);
    va_end(args);
    after_output();
}

void con_printf_ahead(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format(ahead, nullptr, fmt, args);
    va_end(args);
    after_output();
}

void con_defer_begin() {
    deferring = true;
}

void con_defer_end() {
    deferring = false;
    if (!deferred.len) return;
    {
        ExitSignalsHeld held; // an exit meanwhile would write the lines twice
        append(deferred.buf, deferred.len);
        deferred.len = 0;
    }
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

void con_end_line_for_exit() {
    if (out.line_open) write_stdout("\n", 1);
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
