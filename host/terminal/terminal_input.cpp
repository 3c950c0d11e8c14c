#include "host/terminal/terminal_input.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "host/terminal/terminal.h"

namespace {

struct Input {
    unsigned char buf[4096];
    size_t pos, len; // what waits is buf[pos, len)
    bool ended;
    bool replies_expected;
    void (*wake)();
};
Input in = {};

// What waits moves to the front, to make room behind it; 0 when there is none.
size_t room() {
    if (in.pos > 0) {
        std::memmove(in.buf, in.buf + in.pos, in.len - in.pos);
        in.len -= in.pos;
        in.pos = 0;
    }
    return sizeof in.buf - in.len;
}

// Waits up to wait_ms for input and reads at most `most` bytes of it behind what waits. A
// signal wakes the wait and, unless `woken_ends`, it goes on; a poll first, however long the
// wait, since a stop lets a read go on and never a poll. 1 when bytes came.
int read_some(int wait_ms, size_t most, bool woken_ends) {
    if (in.ended) return 0;
    for (;;) {
        size_t free = room();
        if (free == 0) return 0;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, wait_ms);
        if (r < 0 && errno == EINTR) {
            if (woken_ends) return 0;
            input_wake();
            continue;
        }
        if (r <= 0) {
            if (r < 0) in.ended = true;
            return 0;
        }
        ssize_t n = read(STDIN_FILENO, in.buf + in.len, most < free ? most : free);
        if (n < 0 && errno == EINTR) { // a signal: the terminal may have changed its size
            if (woken_ends) return 0;
            input_wake();
            continue;
        }
        if (n <= 0) {
            in.ended = true;
            return 0;
        }
        in.len += size_t(n);
        return 1;
    }
}

// The parser. What begins at p: a whole reply (its kind and length), or none.
bool reply_at(const unsigned char* p, size_t n, InputReply* kind, size_t* length) {
    if (n < 3 || p[0] != 0x1B) return false;
    if (p[1] == '_') { // ESC _ ... ESC \ : an application program command, kitty's answer
        for (size_t i = 2; i + 1 < n; ++i)
            if (p[i] == 0x1B && p[i + 1] == '\\') {
                *length = i + 2;
                *kind = p[2] == 'G' ? REPLY_KITTY : REPLY_OTHER;
                return true;
            }
        return false;
    }
    if (p[1] != '[') return false;
    size_t i = 2;
    bool attributes = p[2] == '?';
    if (attributes) ++i;
    while (i < n && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';')) ++i;
    if (i >= n) return false;
    if (attributes && p[i] == 'c') {
        *length = i + 1;
        *kind = REPLY_ATTRIBUTES;
        return true;
    }
    if (!attributes && p[i] == 't' && i > 2) {
        *length = i + 1;
        *kind = p[2] == '6' && p[3] == ';' ? REPLY_CELL_SIZE : REPLY_OTHER;
        return true;
    }
    return false;
}

// The length of the key that begins at p (n >= 1): one byte, or a whole escape sequence.
size_t key_at(const unsigned char* p, size_t n) {
    if (p[0] != 0x1B || n == 1) return 1;
    if (p[1] == 'O' && n > 2) return 3; // ESC O P: a function key
    if (p[1] == '[') {
        size_t at = 2;
        while (at < n && p[at] >= 0x20 && p[at] <= 0x3F) ++at; // parameters
        if (at < n && p[at] >= 0x40 && p[at] <= 0x7E) return at + 1;
    }
    return 1;
}

} // namespace

int input_read(int timeout_ms) {
    return read_some(timeout_ms, sizeof in.buf, false);
}

int input_read_reply(int timeout_ms) {
    return read_some(timeout_ms, sizeof in.buf, true);
}

int input_read_key(int timeout_ms) {
    if (!isatty(STDIN_FILENO)) return input_read(timeout_ms);
    if (term_in_background()) return 0;
    room();
    size_t first = in.len; // what waits stays at the front from here on
    if (!read_some(timeout_ms, 1, false)) return 0;
    if (in.buf[first] != 0x1B || !read_some(0, 1, false)) return 1;
    unsigned char kind = in.buf[first + 1];
    if (kind == 'O') {
        read_some(0, 1, false);
    } else if (kind == '[') {
        while (read_some(0, 1, false)) {
            unsigned char c = in.buf[in.len - 1];
            if (c < 0x20 || c > 0x3F) break; // the final byte, or a sequence broken off
        }
    }
    return 1;
}

int input_ended() {
    return in.ended;
}

int input_take_byte() {
    return in.pos < in.len ? in.buf[in.pos++] : -1;
}

int input_waits() {
    return in.pos < in.len;
}

uint8_t input_take_key() {
    uint8_t key = in.buf[in.pos];
    in.pos += key_at(in.buf + in.pos, in.len - in.pos);
    return key;
}

void input_drop_late_replies() {
    InputReply kind;
    size_t length;
    while (in.replies_expected && in.pos < in.len &&
           reply_at(in.buf + in.pos, in.len - in.pos, &kind, &length))
        in.pos += length;
}

void input_expect_replies(int on) {
    in.replies_expected = on != 0;
}

int input_take_reply(InputReply* kind, const unsigned char** bytes, size_t* length) {
    static unsigned char taken[sizeof in.buf];
    for (size_t at = in.pos; at < in.len; ++at) {
        size_t n = 0;
        if (!reply_at(in.buf + at, in.len - at, kind, &n)) continue;
        std::memcpy(taken, in.buf + at, n);
        std::memmove(in.buf + at, in.buf + at + n, in.len - at - n); // the keys around it stay
        in.len -= n;
        *bytes = taken;
        *length = n;
        return 1;
    }
    return 0;
}

void input_when_woken(void (*wake)()) {
    in.wake = wake;
}

void input_wake() {
    if (in.wake) in.wake();
}

void input_reset() {
    in.pos = in.len = 0;
    in.ended = false;
}
