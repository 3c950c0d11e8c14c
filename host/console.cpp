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

static char* out_buf = nullptr; // pending output
static size_t out_len = 0;
static size_t out_cap = 0;
static int held = 0;
static int terminal = -1;
static bool capturing = false;
static std::string captured, captured_errors;
// The last character that went to standard output was not a line end: an exit ends the line.
static volatile sig_atomic_t line_open = 0;

int con_is_terminal() {
    if (terminal < 0) terminal = isatty(STDOUT_FILENO) ? 1 : 0;
    return terminal;
}

void con_test_terminal(int answer) {
    terminal = answer;
}

// Writes out what waits. The signals that end a run wait meanwhile: one delivered as the write
// returns, before the buffer is marked empty, would have the exit write the same lines again.
void con_flush_for_exit() {
    ExitSignalsHeld held;
    if (out_len) write_all(STDOUT_FILENO, out_buf, out_len);
    out_len = 0;
}

void con_flush() {
    if (held) return;
    con_flush_for_exit();
}

static void append(const char* p, size_t n) {
    if (capturing) {
        captured.append(p, n);
        return;
    }
    if (out_len + n > out_cap) {
        size_t want = (out_len + n) * 2 < 65536 ? 65536 : (out_len + n) * 2;
        // A new block, filled before it takes the old one's place and the old one is freed: an
        // exit on a signal at any moment writes out a whole buffer.
        char* grown = static_cast<char*>(std::malloc(want));
        if (!grown) { // no room to hold it: write what waits, then this, straight out
            con_flush_for_exit();
            write_all(STDOUT_FILENO, p, n);
            if (n) line_open = p[n - 1] != '\n';
            return;
        }
        if (out_len) std::memcpy(grown, out_buf, out_len);
        char* old = out_buf;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        out_buf = grown;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::free(old);
        out_cap = want;
    }
    std::memcpy(out_buf + out_len, p, n);
    out_len += n;
    if (n) line_open = p[n - 1] != '\n';
}

// Where formatted text goes: the console's buffer, or a line for standard error.
using Sink = void (*)(const char* p, size_t n, void* to);

static void to_console(const char* p, size_t n, void*) {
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

void con_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format(to_console, nullptr, fmt, args);
    va_end(args);
    if (!held && !capturing && con_is_terminal())
        con_flush();
    else if (!held && out_len >= 65536)
        con_flush();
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
    if (line_open) write_all(STDOUT_FILENO, "\n", 1);
    line_open = false;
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
