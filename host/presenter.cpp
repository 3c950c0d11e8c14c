#include "host/presenter.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "host/process.h"

namespace {

volatile sig_atomic_t on_alternate = 0;
int truecolour_terminal = 0;

void write_out(const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

// The way back to the normal screen; runs on every exit, signals included.
const char LEAVE[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void restore_screen() {
    if (!on_alternate) return;
    on_alternate = 0;
    write_out(LEAVE, sizeof LEAVE - 1);
}

bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

void terminal_size(int* cols, int* rows) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        *cols = ws.ws_col;
        *rows = ws.ws_row;
    } else {
        *cols = 80;
        *rows = 24;
    }
}

// ---- building a frame ----

void put_number(std::string* out, unsigned v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) out->push_back(digits[--n]);
}

// The nearest of the cube's six levels 0, 95, 135, 175, 215, 255.
unsigned cube_level(unsigned v) {
    if (v < 48) return 0;
    if (v < 115) return 1;
    return (v - 35) / 40;
}

// A colour as the terminal takes it: 0xRRGGBB, or 16 + 36 r + 6 g + b on the cube.
uint32_t terminal_colour(uint32_t rgb, int truecolour) {
    if (truecolour) return rgb;
    return 16 + 36 * cube_level(rgb >> 16 & 0xFF) + 6 * cube_level(rgb >> 8 & 0xFF) +
           cube_level(rgb & 0xFF);
}

void put_colour(std::string* out, int ground, uint32_t colour, int truecolour) {
    out->push_back(char('0' + ground)); // 3: foreground, 4: background
    if (truecolour) {
        out->append("8;2;");
        put_number(out, colour >> 16 & 0xFF);
        out->push_back(';');
        put_number(out, colour >> 8 & 0xFF);
        out->push_back(';');
        put_number(out, colour & 0xFF);
    } else {
        out->append("8;5;");
        put_number(out, colour);
    }
}

// Where each of n output pixels starts among `source` input pixels: bounds[i] to bounds[i + 1],
// never empty, so that a picture smaller than the terminal repeats its pixels.
void box_bounds(int n, int source, std::vector<int>* starts, std::vector<int>* ends) {
    starts->resize(size_t(n));
    ends->resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        int a = int(int64_t(i) * source / n), b = int(int64_t(i + 1) * source / n);
        (*starts)[size_t(i)] = a;
        (*ends)[size_t(i)] = b > a ? b : a + 1;
    }
}

} // namespace

int presenter_can_draw() {
    if (!isatty(STDOUT_FILENO)) return 0;
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0) return 0;
    if (std::getenv("COLORTERM")) return 1;
    if (std::strstr(term, "color") || std::strstr(term, "direct")) return 1;
    static const char* const COLOUR_FAMILIES[] = {
        "xterm", "screen",  "tmux",    "rxvt",  "linux", "kitty", "alacritty",
        "foot",  "wezterm", "konsole", "gnome", "vte",   "putty", "st-"};
    for (const char* family : COLOUR_FAMILIES)
        if (std::strncmp(term, family, std::strlen(family)) == 0) return 1;
    return 0;
}

void presenter_begin() {
    host_at_restore(restore_screen);
    host_watch_resize();
    truecolour_terminal = env_is("COLORTERM", "truecolor") || env_is("COLORTERM", "24bit");
    on_alternate = 1;
    static const char ENTER[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
    write_out(ENTER, sizeof ENTER - 1);
}

// No screen needs more cells than this to show 720 × 348 pixels in full; a larger terminal gets
// the picture in its top-left part instead of a frame too large to build.
constexpr int PRESENTER_MAX_COLUMNS = 1440, PRESENTER_MAX_ROWS = 720;

void presenter_draw(const HostScreen& screen) {
    int cols, rows;
    terminal_size(&cols, &rows);
    if (cols > PRESENTER_MAX_COLUMNS) cols = PRESENTER_MAX_COLUMNS;
    if (rows > PRESENTER_MAX_ROWS) rows = PRESENTER_MAX_ROWS;
    static std::string frame;
    frame.clear();
    presenter_frame(screen, cols, rows, truecolour_terminal, &frame);
    write_out(frame.data(), frame.size());
}

void presenter_end() {
    restore_screen();
}

int presenter_resized() {
    return host_take_resize();
}

void presenter_frame(const HostScreen& screen, int cols, int rows, int truecolour,
                     std::string* out) {
    const uint32_t black = terminal_colour(0, truecolour);
    out->append("\x1b[0;");
    put_colour(out, 4, black, truecolour);
    out->append("m\x1b[2J");
    if (cols <= 0 || rows <= 0 || screen.width == 0 || screen.height == 0) return;

    // A cell is about twice as tall as it is wide, so half a cell is square: the picture is
    // w cells wide and h half cells tall, w : h = 4 : 3.
    int w = cols, h = cols * 3 / 4;
    if (h > rows * 2) {
        h = rows * 2;
        w = h * 4 / 3;
    }
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    int cell_rows = (h + 1) / 2;
    int left = (cols - w) / 2, top = (rows - cell_rows) / 2;

    std::vector<int> x0, x1, y0, y1;
    box_bounds(w, screen.width, &x0, &x1);
    box_bounds(h, screen.height, &y0, &y1);
    uint32_t red[16], green[16], blue[16];
    for (int i = 0; i < 16; ++i) {
        red[i] = screen.colours[i] >> 16 & 0xFF;
        green[i] = screen.colours[i] >> 8 & 0xFF;
        blue[i] = screen.colours[i] & 0xFF;
    }

    // The average colour of every half cell, one line of half cells at a time.
    struct Sum {
        uint32_t r, g, b;
    };
    std::vector<Sum> sums(static_cast<size_t>(w));
    std::vector<uint32_t> line[2];
    auto average_line = [&](int j, std::vector<uint32_t>* colours) {
        colours->assign(size_t(w), black);
        if (j >= h) return; // below the picture's last line: black
        std::fill(sums.begin(), sums.end(), Sum{0, 0, 0});
        for (int y = y0[size_t(j)]; y < y1[size_t(j)]; ++y) {
            const uint8_t* row = screen.pixels + size_t(y) * screen.width;
            for (size_t i = 0; i < size_t(w); ++i)
                for (int x = x0[i]; x < x1[i]; ++x) {
                    uint8_t c = row[x] & 15;
                    sums[i].r += red[c], sums[i].g += green[c], sums[i].b += blue[c];
                }
        }
        uint32_t span_y = uint32_t(y1[size_t(j)] - y0[size_t(j)]);
        for (size_t i = 0; i < size_t(w); ++i) {
            uint32_t n = span_y * uint32_t(x1[i] - x0[i]);
            uint32_t r = (sums[i].r + n / 2) / n, g = (sums[i].g + n / 2) / n,
                     b = (sums[i].b + n / 2) / n;
            (*colours)[i] = terminal_colour(r << 16 | g << 8 | b, truecolour);
        }
    };

    uint32_t fg = 0xFFFFFFFF, bg = black; // the terminal's colours as this frame left them
    for (int cr = 0; cr < cell_rows; ++cr) {
        average_line(cr * 2, &line[0]);
        average_line(cr * 2 + 1, &line[1]);
        out->append("\x1b[");
        put_number(out, unsigned(top + cr + 1));
        out->push_back(';');
        put_number(out, unsigned(left + 1));
        out->push_back('H');
        for (int i = 0; i < w; ++i) {
            uint32_t upper = line[0][size_t(i)], lower = line[1][size_t(i)];
            if (upper != fg || lower != bg) {
                out->append("\x1b[");
                if (upper != fg) put_colour(out, 3, upper, truecolour);
                if (upper != fg && lower != bg) out->push_back(';');
                if (lower != bg) put_colour(out, 4, lower, truecolour);
                out->push_back('m');
                fg = upper, bg = lower;
            }
            out->append("\xe2\x96\x80"); // U+2580 upper half block
        }
    }
}
