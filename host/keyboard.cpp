#include "host/keyboard.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <time.h>
#include <unistd.h>

#include "host/pc_host.h"
#include "host/process.h"
#include "host/term_query.h"
#include "host/terminal.h"

static unsigned char in_buf[4096];
static size_t in_pos = 0, in_len = 0;
static bool in_ended = false;

static bool scripted = false;
static std::string script;
static size_t script_pos = 0;
static bool script_end_after = false;
static unsigned long script_checks = 0, script_waits = 0;

// Reads more of standard input; waits up to timeout_ms (-1: for as long as it takes).
// Returns 1 when bytes arrived, 0 when none did in time or input has ended.
static int fill(int timeout_ms) {
    if (in_ended) return 0;
    for (;;) {
        // Always a poll first, for as long as the wait may take: a stop lets a read go on where
        // it was, never a poll, whose return lets the screen be drawn again.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) {
            host_screen_catch_up();
            continue;
        }
        if (r <= 0) {
            if (r < 0) in_ended = true;
            return 0;
        }
        ssize_t n = read(STDIN_FILENO, in_buf, sizeof in_buf);
        if (n < 0 && errno == EINTR) { // a signal: the terminal may have changed its size
            host_screen_catch_up();
            continue;
        }
        if (n <= 0) {
            in_ended = true;
            return 0;
        }
        in_pos = 0;
        in_len = size_t(n);
        return 1;
    }
}

// One key from a terminal, and no more of what was typed: what follows it stays in the terminal
// for whoever reads next (the shell, after the run). An escape sequence that has come in whole is
// read whole. 1 when a byte came within timeout_ms (-1: for as long as it takes).
static int fill_one_key(int timeout_ms) {
    if (in_ended) return 0;
    auto one_byte = [](int wait_ms, unsigned char* c) {
        for (;;) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            int r = wait_ms >= 0 ? poll(&p, 1, wait_ms) : 1;
            if (r < 0 && errno == EINTR) {
                host_screen_catch_up();
                continue;
            }
            if (r < 0) in_ended = true;
            if (r <= 0) return 0;
            ssize_t n = read(STDIN_FILENO, c, 1);
            if (n < 0 && errno == EINTR) {
                host_screen_catch_up();
                continue;
            }
            if (n <= 0) in_ended = true;
            return n == 1 ? 1 : 0;
        }
    };
    in_pos = in_len = 0;
    if (!one_byte(timeout_ms, in_buf)) return 0;
    in_len = 1;
    if (in_buf[0] != 0x1B || !one_byte(0, in_buf + 1)) return 1;
    in_len = 2;
    unsigned char kind = in_buf[1];
    if (kind == 'O') {
        if (one_byte(0, in_buf + 2)) in_len = 3;
    } else if (kind == '[') {
        while (in_len < sizeof in_buf && one_byte(0, in_buf + in_len)) {
            unsigned char c = in_buf[in_len++];
            if (c < 0x20 || c > 0x3F) break; // the final byte, or a sequence broken off
        }
    }
    return 1;
}

// Keys for the waits and the show: one at a time from a terminal, none from one whose foreground
// is another program's (it would stop this one for the read).
static int fill_keys(int timeout_ms) {
    if (!isatty(STDIN_FILENO)) return fill(timeout_ms);
    if (term_in_background()) return 0;
    return fill_one_key(timeout_ms);
}

// Where a line stands in a terminal's escape sequence: an arrow or a function key comes as ESC
// [ (parameters) final byte, or ESC O and one byte; ESC and one other byte is a key with Alt.
enum EscapeState { TEXT, ESCAPE, CONTROL_SEQUENCE, SHIFTED };

// 1 when the byte belongs to an escape sequence, which an answer never holds.
static bool in_escape(EscapeState* state, char c) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (*state) {
    case TEXT:
        if (u != 0x1B) return false;
        *state = ESCAPE;
        return true;
    case ESCAPE:
        *state = c == '[' ? CONTROL_SEQUENCE : c == 'O' ? SHIFTED : u == 0x1B ? ESCAPE : TEXT;
        return true;
    case CONTROL_SEQUENCE:
        if (u >= 0x20 && u <= 0x3F) return true; // parameters
        *state = TEXT;
        return u >= 0x40 && u <= 0x7E; // the final byte; anything else breaks the sequence off
    case SHIFTED:
        *state = TEXT;
        return true;
    }
    return false;
}

int con_read_line(char* buf, size_t cap, size_t* length) {
    size_t len = 0;
    bool any = false;
    char last = 0;
    EscapeState escape = TEXT;
    for (;;) {
        if (in_pos == in_len && !fill(-1)) break;
        any = true;
        char c = char(in_buf[in_pos++]);
        if (c == '\n') break;
        if (in_escape(&escape, c)) continue;
        if (len + 1 < cap) buf[len] = c;
        last = c;
        ++len;
    }
    if (!any) {
        if (cap) buf[0] = '\0';
        *length = 0;
        return 0;
    }
    if (len > 0 && last == '\r') --len;
    if (cap) buf[len < cap ? len : cap - 1] = '\0';
    *length = len;
    return 1;
}

// Takes the next key from the input buffer, which holds at least one byte. A terminal sends a
// key such as an arrow or F1 as an escape sequence (ESC [ A); when the whole sequence has come
// in together, it is one key, given as ESC, as DOS gives one code for each key pressed.
static uint8_t take_key() {
    uint8_t key = in_buf[in_pos++];
    if (key != 0x1B || in_pos == in_len) return key;
    uint8_t kind = in_buf[in_pos];
    if (kind == 'O' && in_pos + 1 < in_len) {
        in_pos += 2; // ESC O P: a function key
    } else if (kind == '[') {
        size_t at = in_pos + 1;
        while (at < in_len && in_buf[at] >= 0x20 && in_buf[at] <= 0x3F) ++at; // parameters
        if (at < in_len && in_buf[at] >= 0x40 && in_buf[at] <= 0x7E) in_pos = at + 1;
    }
    return key;
}

// Drops whole answers of the terminal that came in after their question stopped waiting, so
// that they are not taken for keys.
static void drop_late_answers() {
    while (in_pos < in_len) {
        size_t n = term_answer_length(in_buf + in_pos, in_len - in_pos);
        if (n == 0) return;
        in_pos += n;
    }
}

int keyboard_is_terminal() {
    return !scripted && isatty(STDIN_FILENO);
}

// The next key of the input buffer, which holds at least one byte. Ctrl-Z from a terminal, whose
// own signal keys are off while keys are read one by one, stops the program as the terminal
// would have, and gives no key.
static uint8_t next_key() {
    uint8_t key = take_key();
    if (key == KEY_CTRL_Z && keyboard_is_terminal()) {
        host_suspend();
        return 0;
    }
    return key;
}

static void nap_one_ms() {
    timespec t{0, 1000000};
    nanosleep(&t, nullptr);
}

uint8_t dos_key_check() {
    host_screen_catch_up(); // a program that looks for keys has finished drawing for now
    if (scripted) {
        ++script_checks;
        if (script_pos < script.size()) return uint8_t(script[script_pos++]);
        return script_end_after ? KEY_END_OF_INPUT : 0;
    }
    drop_late_answers();
    if (in_pos < in_len) return next_key();
    if (in_ended) return KEY_END_OF_INPUT;
    term_raw_begin();
    int got = fill_keys(0);
    term_raw_end();
    if (got) drop_late_answers();
    if (in_pos < in_len) return next_key();
    if (in_ended) return KEY_END_OF_INPUT;
    nap_one_ms(); // nobody typed: give the processor away for a moment
    return 0;
}

uint8_t dos_key_wait() {
    host_screen_catch_up();
    if (scripted) {
        ++script_waits;
        if (script_pos < script.size()) return uint8_t(script[script_pos++]);
        return KEY_END_OF_INPUT;
    }
    for (;;) {
        drop_late_answers();
        if (in_pos == in_len) {
            term_raw_begin();
            int got = fill_keys(-1);
            term_raw_end();
            if (!got) return KEY_END_OF_INPUT;
            continue;
        }
        if (uint8_t key = next_key()) return key;
        host_screen_catch_up(); // back from a stop: the screen is drawn again
    }
}

// ---- the terminal's answers, read through the same buffer as the keys ----

int keyboard_read_more(int timeout_ms) {
    if (in_ended) return 0;
    if (in_pos > 0) { // what waits moves to the front, to make room behind it
        std::memmove(in_buf, in_buf + in_pos, in_len - in_pos);
        in_len -= in_pos;
        in_pos = 0;
    }
    if (in_len == sizeof in_buf) return 0;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return 0; // a signal ends the wait early: the caller asks again
    ssize_t n = read(STDIN_FILENO, in_buf + in_len, sizeof in_buf - in_len);
    if (n <= 0) {
        if (n == 0 || errno != EINTR) in_ended = true;
        return 0;
    }
    in_len += size_t(n);
    return 1;
}

unsigned char* keyboard_pending(size_t* n) {
    *n = in_len - in_pos;
    return in_buf + in_pos;
}

void keyboard_drop_pending(size_t at, size_t n) {
    unsigned char* p = in_buf + in_pos;
    std::memmove(p + at, p + at + n, in_len - in_pos - at - n);
    in_len -= n;
}

void keyboard_script(const uint8_t* keys, size_t n, int end_after) {
    scripted = true;
    script.assign(reinterpret_cast<const char*>(keys), n);
    script_pos = 0;
    script_end_after = end_after != 0;
    script_checks = script_waits = 0;
}

void keyboard_reset_input() {
    in_pos = in_len = 0;
    in_ended = false;
}

void keyboard_script_end() {
    scripted = false;
}
unsigned long keyboard_script_checks() {
    return script_checks;
}
unsigned long keyboard_script_waits() {
    return script_waits;
}
