#include "host/terminal/keyboard.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <time.h>
#include <unistd.h>

#include "host/process/process.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_input.h"

static bool scripted = false;
static std::string script;
static size_t script_pos = 0;
static bool script_end_after = false;
static unsigned long script_checks = 0, script_waits = 0;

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
        int byte = input_take_byte();
        if (byte < 0) {
            if (!input_read(-1)) break;
            continue;
        }
        any = true;
        char c = char(byte);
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

int keyboard_is_terminal() {
    return !scripted && isatty(STDIN_FILENO);
}

// The next key, of the bytes that wait. Ctrl-Z from a terminal, whose own signal keys are off
// while keys are read one by one, stops the program as the terminal would have, and gives no
// key.
static uint8_t next_key() {
    uint8_t key = input_take_key();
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
    input_wake(); // a program that looks for keys has finished drawing for now
    if (scripted) {
        ++script_checks;
        if (script_pos < script.size()) return uint8_t(script[script_pos++]);
        return script_end_after ? KEY_END_OF_INPUT : 0;
    }
    input_drop_late_replies();
    if (input_waits()) return next_key();
    if (input_ended()) return KEY_END_OF_INPUT;
    term_raw_begin();
    int got = input_read_key(0);
    term_raw_end();
    if (got) input_drop_late_replies();
    if (input_waits()) return next_key();
    if (input_ended()) return KEY_END_OF_INPUT;
    nap_one_ms(); // nobody typed: give the processor away for a moment
    return 0;
}

uint8_t dos_key_wait() {
    input_wake();
    if (scripted) {
        ++script_waits;
        if (script_pos < script.size()) return uint8_t(script[script_pos++]);
        return KEY_END_OF_INPUT;
    }
    for (;;) {
        input_drop_late_replies();
        if (!input_waits()) {
            term_raw_begin();
            int got = input_read_key(-1);
            term_raw_end();
            if (!got) return KEY_END_OF_INPUT;
            continue;
        }
        if (uint8_t key = next_key()) return key;
        input_wake(); // back from a stop: the screen is drawn again
    }
}

void keyboard_script(const uint8_t* keys, size_t n, int end_after) {
    scripted = true;
    script.assign(reinterpret_cast<const char*>(keys), n);
    script_pos = 0;
    script_end_after = end_after != 0;
    script_checks = script_waits = 0;
}

void keyboard_reset_input() {
    input_reset();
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
