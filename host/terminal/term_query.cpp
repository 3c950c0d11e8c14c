#include "host/terminal/term_query.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "host/terminal/terminal.h"
#include "host/terminal/terminal_input.h"
#include "host/terminal/write_all.h"

namespace {

TermGraphics answers = {};
bool asked = false;

// The kitty query (a 1 x 1 picture that is only checked, never kept), the cell size in pixels
// (CSI 16 t), then the primary device attributes.
const char QUESTIONS[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
                         "\x1b[16t"
                         "\x1b[c";
constexpr int WAIT_MS = 500;

bool same_terminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || term_in_background()) return false;
    struct stat in, out;
    if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
    return in.st_rdev == out.st_rdev;
}

int64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The numbers of a CSI answer's parameters, ';' between them.
int parameters(const unsigned char* p, size_t n, unsigned* values, int most) {
    int count = 0;
    unsigned v = 0;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= '0' && p[i] <= '9') {
            v = v * 10 + (p[i] - '0');
            if (v > 100000) v = 100000;
            any = true;
        } else if (p[i] == ';') {
            if (count < most) values[count++] = v;
            v = 0;
            any = false;
        }
    }
    if ((any || n > 0) && count < most) values[count++] = v;
    return count;
}

// Takes every whole reply that has come in; 1 once the device attributes came.
int take_answers() {
    InputReply kind;
    const unsigned char* p;
    size_t length;
    while (input_take_reply(&kind, &p, &length)) {
        if (kind == REPLY_ATTRIBUTES) {
            unsigned v[32];
            int count = parameters(p + 3, length - 4, v, 32);
            for (int i = 1; i < count; ++i) // the first is the terminal's class
                if (v[i] == 4) answers.sixel = 1;
            return 1;
        }
        if (kind == REPLY_KITTY) {
            const unsigned char* semicolon =
                static_cast<const unsigned char*>(std::memchr(p, ';', length));
            if (semicolon && semicolon + 2 < p + length && semicolon[1] == 'O' &&
                semicolon[2] == 'K')
                answers.kitty = 1;
        } else if (kind == REPLY_CELL_SIZE) {
            unsigned v[3] = {0, 0, 0};
            if (parameters(p + 2, length - 3, v, 3) == 3 && v[1] > 0 && v[2] > 0 && v[1] < 1000 &&
                v[2] < 1000) {
                answers.cell_height = uint16_t(v[1]);
                answers.cell_width = uint16_t(v[2]);
            }
        }
    }
    return 0;
}

} // namespace

const TermGraphics& term_graphics() {
    if (asked) return answers;
    asked = true;
    answers = {};
    const char* term = std::getenv("TERM");
    // The Linux console speaks neither, and would print the kitty query as text.
    if (!same_terminal() || (term && std::strncmp(term, "linux", 5) == 0)) return answers;
    input_expect_replies(1);
    write_all(STDOUT_FILENO, QUESTIONS, sizeof QUESTIONS - 1);
    int64_t end = now_ms() + WAIT_MS;
    if (take_answers()) {
        answers.answered = 1;
        return answers;
    }
    for (int64_t left; (left = end - now_ms()) > 0;) {
        input_read_reply(int(left));
        if (take_answers()) {
            answers.answered = 1;
            break;
        }
    }
    if (!answers.answered) answers.sixel = answers.kitty = 0; // half an answer is no answer
    return answers;
}

void term_graphics_for_test(const TermGraphics* given) {
    asked = given != nullptr;
    input_expect_replies(given != nullptr);
    if (given) answers = *given;
}
