#include "host/display/presenter.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/drawing/cell_frame.h"
#include "host/drawing/image_place.h"
#include "host/drawing/kitty_frame.h"
#include "host/drawing/sixel_frame.h"
#include "host/process/process.h"
#include "host/terminal/term_query.h"
#include "host/terminal/write_all.h"

namespace {

TerminalLook look = {};
PresenterWay way = PRESENT_CELLS;
volatile sig_atomic_t on_alternate = 0;
volatile sig_atomic_t leaving_way = PRESENT_CELLS; // the way that the exit path undoes
volatile sig_atomic_t showing = 0;                 // between presenter_begin and presenter_end

void write_out(const char* p, size_t n) {
    write_all(STDOUT_FILENO, p, n);
}

// A terminal text and its length, fixed when the program is built (the exit path writes it
// from a signal handler).
struct Escape {
    const char* text;
    size_t length;
};
template <size_t N> constexpr Escape escape(const char (&text)[N]) {
    return Escape{text, N - 1};
}

int sixel_picture(const HostScreen& screen, const ImagePlace& place, std::string* frame) {
    sixel_frame(screen, place, frame);
    return 1;
}

// One row a way of drawing, in PresenterWay's order: the way to the alternate screen (cursor
// hidden and cleared, with the colours reset or, where colour may not be used, as they are);
// the way back to the normal screen, which runs on every exit, signals included, and before
// every stop (a sixel picture goes with the cells it covers, a kitty picture by its own
// command); and, for pictures, how they are drawn, 0 when one could not be, with the cells
// drawn instead, after `before_cells`. Pictures need the size of a cell in pixels and are placed
// for sixel's bands where `sixel_bands` is set.
struct Way {
    Escape enter, leave;
    int (*picture)(const HostScreen& screen, const ImagePlace& place, std::string* frame);
    int sixel_bands;
    const char* before_cells; // what cells drawn instead of a picture need first
};
constexpr Escape ENTER = escape("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
const Way WAYS[] = {
    // PRESENT_CELLS
    {ENTER, escape("\x1b[0m\x1b[?25h\x1b[?1049l"), nullptr, 0, ""},
    // PRESENT_PLAIN
    {escape("\x1b[?1049h\x1b[?25l\x1b[2J"), escape("\x1b[?25h\x1b[?1049l"), nullptr, 0, ""},
    // PRESENT_SIXEL
    {ENTER, escape("\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l"), sixel_picture, 1, ""},
    // PRESENT_KITTY: cells drawn instead take the picture before away
    {ENTER, escape("\x1b_Ga=d,d=A,q=2\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l"), kitty_frame, 0,
     KITTY_DELETE_ALL},
};
static_assert(sizeof WAYS / sizeof WAYS[0] == PRESENT_KITTY + 1);

void write_escape(Escape e) {
    write_out(e.text, e.length);
}

void enter_screen() {
    on_alternate = 1;
    write_escape(WAYS[leaving_way].enter);
}

void restore_screen() {
    if (!on_alternate) return;
    on_alternate = 0;
    write_escape(WAYS[leaving_way].leave);
}

// Back from a stop during a show: the alternate screen again; the picture is drawn anew at the
// next chance (presenter_resized).
void resume_screen() {
    if (showing && !on_alternate) enter_screen();
}

// The screen's exit step: the normal screen at every exit and while stopped.
void screen_at_exit(ExitMoment moment) {
    if (moment == MOMENT_GO_ON)
        resume_screen();
    else
        restore_screen();
}

struct PaneSize {
    int cols, rows;
    int cell_w, cell_h; // 0 when unknown
};

PaneSize pane_size() {
    PaneSize s{80, 24, 0, 0};
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        s.cols = ws.ws_col;
        s.rows = ws.ws_row;
        // Some terminals count their inner border in the pixel size: the whole cells are what
        // is drawn on.
        if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
            s.cell_w = ws.ws_xpixel / ws.ws_col;
            s.cell_h = ws.ws_ypixel / ws.ws_row;
        }
    }
    // Only pictures need the cell's size: cells drawn where colour may not be used ask the
    // terminal nothing, and one that would not answer costs no wait.
    if (!WAYS[way].picture) return s;
    const TermGraphics& t = term_graphics();
    if (t.cell_width && t.cell_height) {
        s.cell_w = t.cell_width;
        s.cell_h = t.cell_height;
    }
    return s;
}

PresenterWay choose_way() {
    if (!look.colour) return PRESENT_PLAIN;
    const TermGraphics& t = term_graphics();
    if (t.kitty && kitty_frames_built()) return PRESENT_KITTY;
    if (t.sixel) return PRESENT_SIXEL;
    return PRESENT_CELLS;
}

// A sixteen-colour screen of two colours, as the quadrant blocks take it.
std::vector<uint8_t> two_colour_pixels;
HostScreen two_colours;

void cell_frame(const HostScreen& screen, int cols, int rows, std::string* frame) {
    const HostScreen* s = &screen;
    if (screen.colour_count != 2 && two_colour_view(screen, &two_colour_pixels, &two_colours))
        s = &two_colours;
    if (way == PRESENT_PLAIN) {
        presenter_block_frame(*s, cols, rows, BLOCKS_PLAIN, frame);
    } else if (s->colour_count == 2) {
        presenter_block_frame(*s, cols, rows, look.truecolour ? BLOCKS_TRUECOLOUR : BLOCKS_256,
                              frame);
    } else {
        presenter_frame(screen, cols, rows, look.truecolour, frame);
    }
}

} // namespace

void presenter_look(TerminalLook l) {
    look = l;
}

void presenter_begin() {
    host_exit_step(EXIT_STEP_SCREEN, screen_at_exit);
    host_watch_resize();
    way = choose_way();
    leaving_way = way;
    showing = 1;
    enter_screen();
}

void presenter_draw(const HostScreen& screen) {
    PaneSize pane = pane_size();
    static std::string frame;
    frame.clear();
    bool drawn = false;
    const Way& w = WAYS[way];
    if (w.picture && pane.cell_w > 0 && screen.width > 0) {
        ImagePlace place =
            image_place(pane.cols, pane.rows, pane.cell_w, pane.cell_h, w.sixel_bands);
        if (place.width > 0) {
            // Black around the picture, as the monitor's border: in 24 bits where the terminal
            // announces them, else the 256-colour cube's black (the first sixteen are themed).
            frame.append(look.truecolour ? "\x1b[0;48;2;0;0;0m\x1b[2J" : "\x1b[0;48;5;16m\x1b[2J");
            drawn = w.picture(screen, place, &frame) != 0;
        }
    }
    if (!drawn) {
        frame.clear();
        frame.append(w.before_cells);
        cell_frame(screen, pane.cols, pane.rows, &frame);
    }
    write_out(frame.data(), frame.size());
}

void presenter_end() {
    showing = 0;
    restore_screen();
}

int presenter_resized() {
    int resized = host_take_resize();
    int resumed = host_take_resumed();
    return resized || resumed;
}

PresenterWay presenter_way() {
    return way;
}
