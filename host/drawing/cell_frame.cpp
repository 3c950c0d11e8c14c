#include "host/drawing/cell_frame.h"

#include <algorithm>
#include <vector>

#include "host/drawing/frame_text.h"

namespace {

// The nearest of the cube's six levels 0, 95, 135, 175, 215, 255.
unsigned cube_level(unsigned v) {
    if (v < 48) return 0;
    if (v < 115) return 1;
    return (v - 35) / 40;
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

// Where each of n output pixels starts among `source` input pixels: starts[i] to ends[i],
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

// No screen needs more cells than this to show 720 × 348 pixels in full; a larger terminal gets
// the picture in its top-left part instead of a frame too large to build.
constexpr int MAX_COLUMNS = 1440, MAX_ROWS = 720;

// The largest 4:3 area of a terminal, in cells across and half cells down (a half cell is
// about square), centred.
struct CellArea {
    int width, half_rows, cell_rows, left, top;
};

CellArea cell_area(int cols, int rows) {
    CellArea a{};
    a.width = cols;
    a.half_rows = cols * 3 / 4;
    if (a.half_rows > rows * 2) {
        a.half_rows = rows * 2;
        a.width = a.half_rows * 4 / 3;
    }
    if (a.width < 1) a.width = 1;
    if (a.half_rows < 1) a.half_rows = 1;
    a.cell_rows = (a.half_rows + 1) / 2;
    a.left = (cols - a.width) / 2;
    a.top = (rows - a.cell_rows) / 2;
    return a;
}

} // namespace

uint32_t terminal_colour(uint32_t rgb, int truecolour) {
    if (truecolour) return rgb;
    return 16 + 36 * cube_level(rgb >> 16 & 0xFF) + 6 * cube_level(rgb >> 8 & 0xFF) +
           cube_level(rgb & 0xFF);
}

void presenter_frame(const HostScreen& screen, int cols, int rows, int truecolour,
                     std::string* out) {
    cols = std::min(cols, MAX_COLUMNS);
    rows = std::min(rows, MAX_ROWS);
    const uint32_t black = terminal_colour(0, truecolour);
    out->append("\x1b[0;");
    put_colour(out, 4, black, truecolour);
    out->append("m\x1b[2J");
    if (cols <= 0 || rows <= 0 || screen.width == 0 || screen.height == 0) return;

    CellArea area = cell_area(cols, rows);
    int w = area.width, h = area.half_rows;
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
    for (int cr = 0; cr < area.cell_rows; ++cr) {
        average_line(cr * 2, &line[0]);
        average_line(cr * 2 + 1, &line[1]);
        put_cursor(out, unsigned(area.top + cr + 1), unsigned(area.left + 1));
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

// The quadrant blocks by their lit quarters: bit 0 upper left, 1 upper right, 2 lower left,
// 3 lower right.
static const char* const QUADRANTS[16] = {" ",
                                          "\xe2\x96\x98",
                                          "\xe2\x96\x9d",
                                          "\xe2\x96\x80",
                                          "\xe2\x96\x96",
                                          "\xe2\x96\x8c",
                                          "\xe2\x96\x9e",
                                          "\xe2\x96\x9b",
                                          "\xe2\x96\x97",
                                          "\xe2\x96\x9a",
                                          "\xe2\x96\x90",
                                          "\xe2\x96\x9c",
                                          "\xe2\x96\x84",
                                          "\xe2\x96\x99",
                                          "\xe2\x96\x9f",
                                          "\xe2\x96\x88"};

// An ordered dither: a quarter whose share of lit pixels passes its place's threshold is lit.
static const uint8_t BAYER4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

void presenter_block_frame(const HostScreen& screen, int cols, int rows, BlockColours colours,
                           std::string* out) {
    cols = std::min(cols, MAX_COLUMNS);
    rows = std::min(rows, MAX_ROWS);
    int truecolour = colours == BLOCKS_TRUECOLOUR;
    if (colours == BLOCKS_PLAIN) {
        out->append("\x1b[2J");
    } else {
        // The monitor's lit colour as the foreground and its dark one as the background, once.
        out->append("\x1b[0;");
        put_colour(out, 3, terminal_colour(screen.colours[1], truecolour), truecolour);
        out->push_back(';');
        put_colour(out, 4, terminal_colour(screen.colours[0], truecolour), truecolour);
        out->append("m\x1b[2J");
    }
    if (cols <= 0 || rows <= 0 || screen.width == 0 || screen.height == 0) return;

    // How lit each colour number is, 0 to 255.
    uint32_t light[16];
    for (int i = 0; i < 16; ++i) {
        uint32_t c = screen.colours[i];
        light[i] = screen.colour_count == 2
                       ? (i == 1 ? 255 : 0)
                       : ((c >> 16 & 0xFF) * 299 + (c >> 8 & 0xFF) * 587 + (c & 0xFF) * 114) / 1000;
    }

    CellArea area = cell_area(cols, rows);
    int across = area.width * 2, down = area.half_rows;
    std::vector<int> x0, x1, y0, y1;
    box_bounds(across, screen.width, &x0, &x1);
    box_bounds(down, screen.height, &y0, &y1);
    std::vector<uint64_t> sums(static_cast<size_t>(across));
    std::vector<uint8_t> lit[2] = {std::vector<uint8_t>(size_t(across)),
                                   std::vector<uint8_t>(size_t(across))};
    auto lit_line = [&](int j, std::vector<uint8_t>* line) {
        std::fill(line->begin(), line->end(), 0);
        if (j >= down) return;
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = y0[size_t(j)]; y < y1[size_t(j)]; ++y) {
            const uint8_t* row = screen.pixels + size_t(y) * screen.width;
            for (size_t i = 0; i < size_t(across); ++i)
                for (int x = x0[i]; x < x1[i]; ++x) sums[i] += light[row[x] & 15];
        }
        uint32_t span_y = uint32_t(y1[size_t(j)] - y0[size_t(j)]);
        for (size_t i = 0; i < size_t(across); ++i) {
            uint64_t n = span_y * uint64_t(x1[i] - x0[i]);
            uint64_t threshold = (2u * BAYER4[j & 3][i & 3] + 1) * 255u * n;
            (*line)[i] = 32u * sums[i] > threshold;
        }
    };
    for (int cr = 0; cr < area.cell_rows; ++cr) {
        lit_line(cr * 2, &lit[0]);
        lit_line(cr * 2 + 1, &lit[1]);
        put_cursor(out, unsigned(area.top + cr + 1), unsigned(area.left + 1));
        for (size_t i = 0; i < size_t(area.width); ++i) {
            unsigned q = lit[0][2 * i] | lit[0][2 * i + 1] << 1 | lit[1][2 * i] << 2 |
                         lit[1][2 * i + 1] << 3;
            out->append(QUADRANTS[q]);
        }
    }
}

static uint32_t brightness(uint32_t rgb) {
    return (rgb >> 16 & 0xFF) * 299 + (rgb >> 8 & 0xFF) * 587 + (rgb & 0xFF) * 114;
}

int two_colour_view(const HostScreen& screen, std::vector<uint8_t>* pixels, HostScreen* view) {
    size_t n = size_t(screen.width) * screen.height;
    // Which colour numbers the pixels hold, a row at a time, so that a busy screen is passed
    // over at its first rows.
    uint32_t used = 0;
    for (size_t at = 0; at < n; at += screen.width) {
        const uint8_t* row = screen.pixels + at;
        for (size_t x = 0; x < screen.width; ++x) used |= 1u << (row[x] & 15);
        if (__builtin_popcount(used) > 2) return 0;
    }
    if (!used) return 0;
    int dark = __builtin_ctz(used), lit = 31 - __builtin_clz(used);
    if (brightness(screen.colours[dark]) > brightness(screen.colours[lit])) std::swap(dark, lit);
    pixels->resize(n);
    uint8_t* out = pixels->data();
    for (size_t i = 0; i < n; ++i) out[i] = (screen.pixels[i] & 15) == lit && lit != dark;
    *view = screen;
    view->pixels = out;
    view->colours[0] = screen.colours[dark];
    view->colours[1] = screen.colours[lit];
    view->colour_count = 2;
    return 1;
}
