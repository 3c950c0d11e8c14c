// The card a run gets, and the screen drawn as a terminal shows it: quadrant blocks read back
// cell by cell, sixel and kitty pictures decoded back to pixels, and the terminal's answers to
// the presenter's questions over a pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "formats/pcx.h"
#include "host/drawing/cell_frame.h"
#include "host/drawing/image_place.h"
#include "host/terminal/keyboard.h"
#include "host/drawing/kitty_frame.h"
#include "host/drawing/sixel_frame.h"
#include "host/terminal/term_query.h"
#include "host/terminal/terminal.h"
#include "host/display/terminal_look.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "pc/pc.h"
#include "screen/adapter.h"
#include "screen/preview.h"
#include "tests/picture_fixture.h"
#include "tests/screen_fixture.h"
#include "tests/test_png_support.h"
#include "tests/test_support.h"
#include "tests/test_terminals.h"

namespace {

struct TerminalPictureTest : ScreenTest {};

// The screen of the picture f(x, y), shown on a fresh machine with this card.
template <class F>
HostScreen shown(PcCard card, uint16_t width, uint16_t height, uint16_t planes, F colour) {
    EXPECT_TRUE(show_on_fresh_machine(card, width, height, planes, colour));
    return pc_screen();
}

// ---------------------------------------------------------------- the card a run gets

TEST(CardChoice, ByChoiceTerminalAndColour) {
    struct Case {
        int tty;
        const char *term, *colorterm, *no_color, *choice;
        HostCard card;
        int colour;
    } cases[] = {
        {1, "xterm-256color", nullptr, nullptr, nullptr, HOST_CARD_EGA, 1},
        {1, "xterm", "truecolor", nullptr, nullptr, HOST_CARD_EGA, 1},
        {1, "linux", nullptr, nullptr, nullptr, HOST_CARD_EGA, 1},
        // No colour to be had or wanted: the Hercules card, in the terminal's own colours.
        {1, "xterm-256color", nullptr, "1", nullptr, HOST_CARD_HERCULES, 0},
        {1, "vt100", nullptr, nullptr, nullptr, HOST_CARD_HERCULES, 0},
        {1, "linux-m", nullptr, nullptr, nullptr, HOST_CARD_HERCULES, 0},
        {1, "xterm-mono", nullptr, nullptr, nullptr, HOST_CARD_HERCULES, 0},
        {1, "vt100", "truecolor", nullptr, nullptr, HOST_CARD_EGA, 1},
        // An empty NO_COLOR counts as unset.
        {1, "xterm", nullptr, "", nullptr, HOST_CARD_EGA, 1},
        // The user's choice wins over the default, colour or not.
        {1, "xterm", nullptr, nullptr, "cga", HOST_CARD_CGA, 1},
        {1, "xterm", nullptr, nullptr, "hercules", HOST_CARD_HERCULES, 1},
        {1, "xterm", nullptr, nullptr, "none", HOST_CARD_NONE, 1},
        {1, "vt100", nullptr, "1", "ega", HOST_CARD_EGA, 0},
        // Nowhere to draw: no card, whatever was asked.
        {1, "dumb", nullptr, nullptr, nullptr, HOST_CARD_NONE, 0},
        {1, "dumb", nullptr, nullptr, "ega", HOST_CARD_NONE, 0},
        {1, nullptr, nullptr, nullptr, nullptr, HOST_CARD_NONE, 0},
        {0, "xterm", nullptr, nullptr, "hercules", HOST_CARD_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.term ? c.term : "(no TERM)") << " tty " << c.tty
                                          << " NO_COLOR " << (c.no_color ? c.no_color : "-")
                                          << " choice " << (c.choice ? c.choice : "-"));
        TerminalLook look = terminal_look_of(c.tty, c.term, c.colorterm, c.no_color);
        EXPECT_EQ(card_for_look(c.choice, look), c.card);
        EXPECT_EQ(look.colour, c.colour);
    }
}

// ---------------------------------------------------------------- quadrant blocks

// The lit quarters of each cell of a frame of quadrant blocks, read back from the cursor
// positions and characters; -1 where nothing was drawn. Also whether any SGR came.
struct Quarters {
    int cols, rows;
    std::vector<int> cells;
    int sgr = 0;
    std::vector<std::string> sgrs;
};

// The quadrant characters of Unicode by the quarters their names light: bit 0 upper left,
// 1 upper right, 2 lower left, 3 lower right.
constexpr int UL = 1, UR = 2, LL = 4, LR = 8;
struct QuadrantChar {
    char32_t code;
    int quarters;
};
constexpr QuadrantChar QUADRANT_CHARS[16] = {
    {U' ', 0},                      // SPACE
    {U'\u2580', UL | UR},           // UPPER HALF BLOCK
    {U'\u2584', LL | LR},           // LOWER HALF BLOCK
    {U'\u2588', UL | UR | LL | LR}, // FULL BLOCK
    {U'\u258C', UL | LL},           // LEFT HALF BLOCK
    {U'\u2590', UR | LR},           // RIGHT HALF BLOCK
    {U'\u2596', LL},                // QUADRANT LOWER LEFT
    {U'\u2597', LR},                // QUADRANT LOWER RIGHT
    {U'\u2598', UL},                // QUADRANT UPPER LEFT
    {U'\u2599', UL | LL | LR},      // QUADRANT UPPER LEFT AND LOWER LEFT AND LOWER RIGHT
    {U'\u259A', UL | LR},           // QUADRANT UPPER LEFT AND LOWER RIGHT
    {U'\u259B', UL | UR | LL},      // QUADRANT UPPER LEFT AND UPPER RIGHT AND LOWER LEFT
    {U'\u259C', UL | UR | LR},      // QUADRANT UPPER LEFT AND UPPER RIGHT AND LOWER RIGHT
    {U'\u259D', UR},                // QUADRANT UPPER RIGHT
    {U'\u259E', UR | LL},           // QUADRANT UPPER RIGHT AND LOWER LEFT
    {U'\u259F', UR | LL | LR},      // QUADRANT UPPER RIGHT AND LOWER LEFT AND LOWER RIGHT
};

// A code point below U+10000 in UTF-8.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | c >> 6);
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xE0 | c >> 12);
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

Quarters read_quarters(const std::string& s, int cols, int rows) {
    std::string Q[16]; // the character of each set of lit quarters
    for (const QuadrantChar& c : QUADRANT_CHARS) Q[c.quarters] = utf8(c.code);
    Quarters q{cols, rows, std::vector<int>(size_t(cols * rows), -1), 0, {}};
    int x = 0, y = 0;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '\x1b') {
            size_t j = i + 2;
            while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
            if (s[j] == 'H') sscanf(s.c_str() + i + 2, "%d;%d", &y, &x), --y, --x;
            if (s[j] == 'm') ++q.sgr, q.sgrs.push_back(s.substr(i, j + 1 - i));
            i = j + 1;
            continue;
        }
        size_t len = (uint8_t(s[i]) & 0xE0) == 0xE0 ? 3 : 1;
        int v = -2;
        for (int k = 0; k < 16; ++k)
            if (s.compare(i, len, Q[k]) == 0) v = k;
        EXPECT_NE(v, -2) << "not a quadrant block at " << i;
        if (x < cols && y < rows) q.cells[size_t(y * cols + x)] = v;
        ++x;
        i += len;
    }
    return q;
}

TEST_F(TerminalPictureTest, PlainBlocksHaveNoColourEscapeAndShowTheShape) {
    // Hercules, a lit rectangle on the left half of the screen's upper half.
    HostScreen s = shown(PC_CARD_HERCULES, 720, 348, 1,
                         [](int x, int y) { return x < 360 && y < 174 ? 1 : 0; });
    std::string out;
    presenter_block_frame(s, 40, 30, BLOCKS_PLAIN, &out);
    Quarters q = read_quarters(out, 40, 30);
    EXPECT_EQ(q.sgr, 0) << "a colour escape where colour may not be used";
    // 40 x 30 cells: 40 cells by 30 half cells, from row 7; quarters 9 card pixels across and
    // 11 or 12 down, half row 14 the last one of the rectangle's.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            int v = q.cells[size_t(y * 40 + x)];
            if (y < 7 || y >= 22)
                EXPECT_EQ(v, -1);
            else if (x >= 20 || y > 14)
                EXPECT_EQ(v, 0);
            else
                EXPECT_EQ(v, y < 14 ? 15 : 3);
        }
}

TEST_F(TerminalPictureTest, MonochromeBlocksUseTheMonitorsTwoColoursOnly) {
    HostScreen s = shown(PC_CARD_CGA, 640, 200, 1, [](int x, int y) { return (x ^ y) & 1; });
    std::string out;
    presenter_block_frame(s, 40, 15, BLOCKS_TRUECOLOUR, &out);
    Quarters q = read_quarters(out, 40, 15);
    ASSERT_EQ(q.sgrs.size(), 1u);
    EXPECT_EQ(q.sgrs[0], "\x1b[0;38;2;255;255;255;48;2;0;0;0m");
    out.clear();
    presenter_block_frame(s, 40, 15, BLOCKS_256, &out);
    EXPECT_EQ(read_quarters(out, 40, 15).sgrs[0], "\x1b[0;38;5;231;48;5;16m");
}

TEST_F(TerminalPictureTest, AnEgaScreenOfTwoColoursIsDrawnLikeAMonochromeOne) {
    // Yellow lines on blue, a pixel wide, on the EGA: its two colours, yellow lit, in quadrant
    // blocks, where half blocks would average each line into the blue around it.
    auto lines = [](int x, int y) { return x % 16 == 0 || y % 16 == 0 ? 14 : 1; };
    HostScreen s = shown(PC_CARD_VGA, 640, 350, 4, lines);
    std::vector<uint8_t> pixels;
    HostScreen view{};
    ASSERT_TRUE(two_colour_view(s, &pixels, &view));
    EXPECT_EQ(view.colour_count, 2);
    EXPECT_EQ(view.colours[0], 0x0000AAu);
    EXPECT_EQ(view.colours[1], 0xFFFF55u);
    for (int y = 0; y < 350; y += 7)
        for (int x = 0; x < 640; x += 3)
            ASSERT_EQ(view.pixels[size_t(y) * 640 + size_t(x)], lines(x, y) == 14 ? 1 : 0)
                << x << "," << y;
    std::string out;
    presenter_block_frame(view, 80, 30, BLOCKS_TRUECOLOUR, &out);
    Quarters q = read_quarters(out, 80, 30);
    ASSERT_EQ(q.sgrs.size(), 1u);
    EXPECT_EQ(q.sgrs[0], "\x1b[0;38;2;255;255;85;48;2;0;0;170m");
    int lit = 0;
    for (int v : q.cells) lit += v > 0;
    EXPECT_GT(lit, 0) << "the lines are gone";

    // The darker colour is the dark one whichever number it has (the picture fills the screen,
    // or its black around the picture would be a third colour); one colour is all dark.
    HostScreen dark_high =
        shown(PC_CARD_VGA, 640, 350, 4, [](int x, int) { return x < 8 ? 15 : 8; });
    ASSERT_TRUE(two_colour_view(dark_high, &pixels, &view));
    EXPECT_EQ(view.colours[0], 0x555555u);
    EXPECT_EQ(view.colours[1], 0xFFFFFFu);
    EXPECT_FALSE(two_colour_view(
        shown(PC_CARD_VGA, 64, 32, 4, [](int x, int) { return x < 8 ? 15 : 8; }), &pixels, &view));
    HostScreen one = shown(PC_CARD_VGA, 64, 32, 4, [](int, int) { return 0; });
    ASSERT_TRUE(two_colour_view(one, &pixels, &view));
    for (size_t i = 0; i < size_t(view.width) * view.height; ++i) ASSERT_EQ(view.pixels[i], 0);

    // Three colours stay sixteen.
    HostScreen three = shown(PC_CARD_VGA, 640, 350, 4, [](int x, int) { return x % 3 + 1; });
    EXPECT_FALSE(two_colour_view(three, &pixels, &view));
}

TEST_F(TerminalPictureTest, AThinLineIsDitheredNotDropped) {
    // A line one pixel wide in a quarter eight pixels wide: an eighth lit. Averaged and rounded
    // it would vanish; dithered, some of its quarters are lit and most are not.
    HostScreen s = shown(PC_CARD_CGA, 640, 200, 1, [](int x, int) { return x == 3 ? 1 : 0; });
    std::string out;
    presenter_block_frame(s, 40, 60, BLOCKS_PLAIN, &out); // 80 quarters across: 8 pixels each
    Quarters q = read_quarters(out, 40, 60);
    int lit = 0, quarters = 0, elsewhere = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x) {
            int v = q.cells[size_t(y * 40 + x)];
            if (v < 0) continue;
            if (x == 0)
                ++quarters, lit += v & 1 ? 1 : 0, lit += v & 4 ? 1 : 0, ++quarters;
            else if (v)
                ++elsewhere;
        }
    EXPECT_GT(lit, 0);
    EXPECT_LT(lit, quarters / 2);
    EXPECT_EQ(elsewhere, 0);
}

// ---------------------------------------------------------------- where a picture goes

TEST(ImagePlace, LargestFourToThreeCentredAndSixelsEndAboveTheLastLine) {
    struct Case {
        int cols, rows, cw, ch, sixel;
    } cases[] = {{132, 48, 6, 13, 1}, {132, 48, 6, 13, 0}, {80, 24, 9, 18, 1},  {200, 40, 8, 16, 1},
                 {100, 40, 9, 18, 0}, {7, 3, 10, 20, 1},   {300, 100, 7, 15, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows << " cells of " << c.cw << "x"
                                          << c.ch << (c.sixel ? " sixel" : ""));
        ImagePlace p = image_place(c.cols, c.rows, c.cw, c.ch, c.sixel);
        int pane_w = c.cols * c.cw, pane_h = (c.sixel ? c.rows - 1 : c.rows) * c.ch;
        ASSERT_GT(p.width, 0);
        EXPECT_LE(std::abs(p.width * 3 - p.height * 4), 4);
        EXPECT_TRUE(p.width == pane_w || p.height >= pane_h - 6) << p.width << "x" << p.height;
        int left = p.column * c.cw + p.x_offset, top = p.row * c.ch + p.y_offset;
        EXPECT_LT(p.x_offset, c.cw);
        EXPECT_LT(p.y_offset, c.ch);
        EXPECT_LE(std::abs(2 * left + p.width - pane_w), 2);
        EXPECT_LE(top + p.height, pane_h);
        if (c.sixel) {
            EXPECT_LE(p.row * c.ch + (p.y_offset + p.height + 5) / 6 * 6, pane_h);
        }
    }
}

// ---------------------------------------------------------------- sixel pictures, read back

// Enough of a sixel decoder: the cursor cell it starts at, its colour registers, its pixels
// (-1 where none was set).
struct SixelPicture {
    int row = 0, column = 0;
    int width = 0, height = 0; // from the raster attributes
    uint32_t registers[256] = {};
    std::vector<int> pixels;
    int at(int x, int y) const { return pixels[size_t(y * width + x)]; }
};

SixelPicture read_sixel(const std::string& s) {
    SixelPicture p;
    size_t i = 0;
    EXPECT_EQ(sscanf(s.c_str(), "\x1b[%d;%dH", &p.row, &p.column), 2);
    i = s.find("\x1bP");
    EXPECT_NE(i, std::string::npos);
    EXPECT_EQ(s.compare(i, 8, "\x1bP0;1;0q"), 0); // colourless pixels stay as they were
    i += 8;
    int pan = 0, pad = 0;
    EXPECT_EQ(sscanf(s.c_str() + i, "\"%d;%d;%d;%d", &pan, &pad, &p.width, &p.height), 4);
    EXPECT_EQ(pan, 1);
    EXPECT_EQ(pad, 1);
    while (i < s.size() && s[i] != '#') ++i;
    p.pixels.assign(size_t(p.width * p.height), -1);
    int colour = 0, x = 0, band = 0;
    size_t end = s.find("\x1b\\", i);
    EXPECT_NE(end, std::string::npos);
    EXPECT_EQ(end + 2, s.size());
    while (i < end) {
        char c = s[i];
        if (c == '#') {
            int n = 0, kind = 0, r = 0, g = 0, b = 0, used = 0;
            if (sscanf(s.c_str() + i, "#%d;%d;%d;%d;%d%n", &n, &kind, &r, &g, &b, &used) == 5) {
                EXPECT_EQ(kind, 2);
                auto level = [](int percent) { return uint32_t((percent * 255 + 50) / 100); };
                p.registers[n] = level(r) << 16 | level(g) << 8 | level(b);
            } else {
                sscanf(s.c_str() + i, "#%d%n", &n, &used);
            }
            colour = n;
            i += size_t(used);
        } else if (c == '$') {
            x = 0, ++i;
        } else if (c == '-') {
            x = 0, ++band, ++i;
        } else {
            int repeat = 1;
            if (c == '!') {
                int used = 0;
                sscanf(s.c_str() + i, "!%d%n", &repeat, &used);
                i += size_t(used);
                c = s[i];
            }
            EXPECT_TRUE(c >= 63 && c <= 126) << int(c);
            for (int k = 0; k < repeat; ++k, ++x)
                for (int bit = 0; bit < 6; ++bit)
                    if ((c - 63) >> bit & 1) {
                        int y = band * 6 + bit;
                        EXPECT_LT(x, p.width);
                        EXPECT_LT(y, p.height);
                        if (x < p.width && y < p.height) {
                            EXPECT_EQ(p.pixels[size_t(y * p.width + x)], -1) << "set twice";
                            p.pixels[size_t(y * p.width + x)] = colour;
                        }
                    }
            ++i;
        }
    }
    EXPECT_EQ(band, (p.height + 5) / 6 - 1) << "a band past the picture";
    return p;
}

// A card's screen of w x h in `planes` planes, shown in a terminal of cols x rows cells of
// cw x ch pixels.
struct CardPictureCase {
    PcCard card;
    uint16_t w, h, planes;
    int cols, rows, cw, ch;
};

// Checks that a picture of `place` shows `screen` pixel for pixel: terminal pixel (x, y)
// shows card pixel (x * width / shown width, y * height / shown height).
template <class ColourAt>
void expect_pixel_for_pixel(const HostScreen& s, const ImagePlace& place, ColourAt colour_at) {
    int wrong = 0;
    for (int y = 0; y < place.height && wrong < 5; ++y)
        for (int x = 0; x < place.width && wrong < 5; ++x) {
            uint8_t card = s.pixels[size_t(y * s.height / place.height) * s.width +
                                    size_t(x * s.width / place.width)];
            uint32_t want = s.colours[card], got = colour_at(x, y);
            if (got != want) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got
                              << " instead of " << want;
                ++wrong;
            }
        }
}

TEST_F(TerminalPictureTest, SixelPicturesShowEveryCardPixel) {
    const CardPictureCase cases[] = {
        {PC_CARD_VGA, 640, 350, 4, 132, 48, 6, 13},     // 792 x 594: every pixel shown
        {PC_CARD_CGA, 640, 200, 1, 100, 40, 9, 18},     // 900 x 675
        {PC_CARD_HERCULES, 720, 348, 1, 80, 24, 7, 14}, // 429 x 322: smaller than the card
    };
    for (const CardPictureCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "card " << int(c.card));
        HostScreen s = shown(c.card, c.w, c.h, c.planes,
                             [](int x, int y) { return (x / 3 + y / 2 + (x ^ y)) & 15; });
        ImagePlace place = image_place(c.cols, c.rows, c.cw, c.ch, 1);
        std::string out;
        sixel_frame(s, place, &out);
        SixelPicture p = read_sixel(out);
        EXPECT_EQ(p.row, place.row + 1);
        EXPECT_EQ(p.column, place.column + 1);
        EXPECT_EQ(p.width, place.x_offset + place.width);
        EXPECT_EQ(p.height, place.y_offset + place.height);
        for (int i = 0; i < s.colour_count; ++i) {
            // Percent steps: every level within 2 of the card's.
            for (int shift : {0, 8, 16})
                EXPECT_LE(std::abs(int(p.registers[i] >> shift & 0xFF) -
                                   int(s.colours[i] >> shift & 0xFF)),
                          2)
                    << i;
            p.registers[i] = s.colours[i];
        }
        // The offsets inside the first cell are left unset; everything else is set.
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if ((x < place.x_offset || y < place.y_offset) != (p.at(x, y) < 0))
                    ADD_FAILURE() << "pixel " << x << "," << y << " set " << p.at(x, y);
        expect_pixel_for_pixel(s, place, [&](int x, int y) {
            return p.registers[p.at(x + place.x_offset, y + place.y_offset) & 255];
        });
    }
}

// ---------------------------------------------------------------- kitty pictures, read back

#ifdef QUILLET_HAVE_ZLIB
TEST_F(TerminalPictureTest, KittyPicturesShowEveryCardPixel) {
    const CardPictureCase cases[] = {
        {PC_CARD_VGA, 640, 350, 4, 100, 40, 9, 18},     // 900 x 675: rows shown twice
        {PC_CARD_CGA, 640, 200, 1, 132, 48, 6, 13},     // 792 x 594: two colours
        {PC_CARD_HERCULES, 720, 348, 1, 61, 24, 7, 14}, // 427 x 320: an odd width, pixels left out
    };
    for (const CardPictureCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "card " << int(c.card));
        HostScreen s = shown(c.card, c.w, c.h, c.planes,
                             [](int x, int y) { return (x / 5 + y / 3 + (x & y)) & 15; });
        ImagePlace place = image_place(c.cols, c.rows, c.cw, c.ch, 0);
        std::string out;
        ASSERT_EQ(kitty_frame(s, place, &out), 1);
        // The pictures before are deleted, the cursor goes to the picture's cell.
        ASSERT_EQ(out.compare(0, strlen(KITTY_DELETE_ALL), KITTY_DELETE_ALL), 0);
        size_t i = strlen(KITTY_DELETE_ALL);
        int row = 0, column = 0;
        ASSERT_EQ(sscanf(out.c_str() + i, "\x1b[%d;%dH", &row, &column), 2);
        EXPECT_EQ(row, place.row + 1);
        EXPECT_EQ(column, place.column + 1);
        i = out.find("\x1b_G", i);
        std::string keys, data;
        int chunks = 0;
        for (bool more = true; more; ++chunks) {
            ASSERT_EQ(out.compare(i, 3, "\x1b_G"), 0);
            size_t semicolon = out.find(';', i), end = out.find("\x1b\\", i);
            std::string k = out.substr(i + 3, semicolon - i - 3);
            std::string d = out.substr(semicolon + 1, end - semicolon - 1);
            EXPECT_LE(d.size(), 4096u);
            EXPECT_NE(k.find("q=2"), std::string::npos) << "an answer would arrive as keys";
            if (chunks == 0) keys = k;
            more = k.find("m=1") != std::string::npos;
            data += d;
            i = end + 2;
        }
        EXPECT_EQ(i, out.size());
        EXPECT_GT(chunks, 1);
        char expect[160];
        snprintf(expect, sizeof expect, "a=T,f=100,q=2,C=1,X=%d,Y=%d,m=1", place.x_offset,
                 place.y_offset);
        EXPECT_EQ(keys, expect);

        std::vector<uint8_t> png;
        auto digit = [](char c) {
            return c >= 'A' && c <= 'Z'   ? c - 'A'
                   : c >= 'a' && c <= 'z' ? c - 'a' + 26
                   : c >= '0' && c <= '9' ? c - '0' + 52
                   : c == '+'             ? 62
                                          : 63;
        };
        for (size_t k = 0; k + 3 < data.size(); k += 4) {
            uint32_t v = uint32_t(digit(data[k])) << 18 | uint32_t(digit(data[k + 1])) << 12 |
                         uint32_t(data[k + 2] == '=' ? 0 : digit(data[k + 2])) << 6 |
                         uint32_t(data[k + 3] == '=' ? 0 : digit(data[k + 3]));
            png.push_back(uint8_t(v >> 16));
            if (data[k + 2] != '=') png.push_back(uint8_t(v >> 8));
            if (data[k + 3] != '=') png.push_back(uint8_t(v));
        }
        PngPicture picture;
        std::string error;
        ASSERT_TRUE(read_png_bytes(png.data(), png.size(), &picture, &error)) << error;
        // Sixteen colours in a palette, two pixels a byte.
        EXPECT_EQ(picture.colour_type, 3);
        EXPECT_EQ(picture.depth, 4);
        ASSERT_EQ(picture.width, uint32_t(place.width));
        ASSERT_EQ(picture.height, uint32_t(place.height));
        expect_pixel_for_pixel(s, place, [&](int x, int y) {
            const Rgba& p = picture.at(uint32_t(x), uint32_t(y));
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        });
        // A byte changed on the way is noticed: the CRCs are checked.
        png[png.size() / 2] ^= 1;
        EXPECT_FALSE(read_png_bytes(png.data(), png.size(), &picture, &error));
        EXPECT_NE(error.find("CRC"), std::string::npos) << error;
    }
}
#endif

// ---------------------------------------------------------------- the terminal's answers

// Standard input and output on a pseudo-terminal for the time of a test; the test plays the
// terminal on the other side.
struct PseudoTerminal {
    int master = -1, slave = -1, saved_in = -1, saved_out = -1;
    PseudoTerminal() {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        saved_in = dup(STDIN_FILENO);
        saved_out = dup(STDOUT_FILENO);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        keyboard_script_end();
        keyboard_reset_input();
        term_graphics_for_test(nullptr);
        term_raw_begin();
    }
    ~PseudoTerminal() {
        term_raw_end();
        dup2(saved_in, STDIN_FILENO);
        dup2(saved_out, STDOUT_FILENO);
        close(saved_in), close(saved_out), close(slave), close(master);
        keyboard_reset_input();
        term_graphics_for_test(nullptr);
    }
    void type(const std::string& s) const {
        ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size()));
    }
    std::string asked() const {
        std::string got;
        char buf[256];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 100) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }
};

TEST(TerminalAnswers, WhatTheTerminalSpeaksAndKeysTypedMeanwhileStay) {
    struct Case {
        const char* answers;
        int answered, sixel, kitty, cell_w, cell_h;
    } cases[] = {
        // xterm as a VT340: the device attributes hold a 4.
        {"x\x1b[?63;1;2;4;6;9;15;16;22;28;29cy", 1, 1, 0, 0, 0},
        // kitty: its picture query answered OK, its cell size, attributes without a 4.
        {"x\x1b_Gi=31;OK\x1b\\\x1b[6;18;9t\x1b[?62;cy", 1, 0, 1, 9, 18},
        // A terminal that knows neither: an error for the picture query.
        {"x\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[?1;2cy", 1, 0, 0, 0, 0},
        // A 4 as the terminal's class is no sixel.
        {"x\x1b[?4;6cy", 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers + 1);
        PseudoTerminal pty;
        ASSERT_GE(pty.master, 0);
        pty.type(c.answers);
        const TermGraphics& t = term_graphics();
        EXPECT_EQ(pty.asked(), "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c");
        EXPECT_EQ(t.answered, c.answered);
        EXPECT_EQ(t.sixel, c.sixel);
        EXPECT_EQ(t.kitty, c.kitty);
        EXPECT_EQ(t.cell_width, c.cell_w);
        EXPECT_EQ(t.cell_height, c.cell_h);
        // The keys typed before and after the answers are the next keys.
        EXPECT_EQ(dos_key_check(), 'x');
        EXPECT_EQ(dos_key_check(), 'y');
        EXPECT_EQ(dos_key_check(), 0);
    }
}

TEST(TerminalAnswers, NoAnswerInTimeIsNoGraphicsAndALateAnswerIsNoKey) {
    PseudoTerminal pty;
    ASSERT_GE(pty.master, 0);
    pty.type("a\x1b_Gi=31;OK\x1b\\"); // half of kitty's answers, then nothing
    const TermGraphics& t = term_graphics();
    EXPECT_EQ(t.answered, 0);
    EXPECT_EQ(t.kitty, 0);
    EXPECT_EQ(t.sixel, 0);
    pty.type("\x1b[6;18;9t\x1b[?62;4cb");
    EXPECT_EQ(dos_key_check(), 'a');
    EXPECT_EQ(dos_key_wait(), 'b');
    // A key that looks like an answer's start is still a key.
    pty.type("\x1b[A");
    EXPECT_EQ(dos_key_check(), 0x1B);
}

TEST(TerminalAnswers, NothingIsAskedOfAnotherTerminalOrAFile) {
    PseudoTerminal pty;
    ASSERT_GE(pty.master, 0);
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const TermGraphics& t = term_graphics();
    dup2(saved, STDOUT_FILENO);
    close(saved), close(null);
    EXPECT_EQ(t.answered, 0);
    EXPECT_EQ(pty.asked(), "");
}

// Where colour may not be used the cells are plain whatever the terminal speaks: the program
// asks it nothing, so a terminal that would not answer costs no wait either.
TEST(TerminalAnswers, NothingIsAskedWhereTheDrawingIsPlain) {
    TempDir dir;
    make_picture(160, 100, 4, [](int x, int y) { return (x / 20 + y / 20) % 16; });
    ASSERT_EQ(write_pcx(dir.file("PIC.PCX").c_str()), 1);
    image_free();
    PtyRun run(dir.path, {QUILLET_BINARY, "PIC.PCX"}, {"TERM=xterm-256color", "NO_COLOR=1"});
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.read_until("\x1b[?1049h", 10000)) << run.seen; // the alternate screen
    ASSERT_TRUE(run.read_until("\xe2\x96\x88", 5000)) << run.seen; // a block of the picture
    kill(run.pid, SIGTERM);
    run.wait();
    for (const char* question : {"\x1b[c", "\x1b_G", "\x1b[16t"})
        EXPECT_EQ(run.seen.find(question), std::string::npos) << "asked " << question + 1;
}

// A picture drawn in sixel or kitty graphics holds the show's guarantees: a resize draws it anew
// at the new size while the show is paused, and Ctrl-C takes it away with the alternate screen
// and gives the line back before the program dies by the signal.
TEST(TerminalAnswers, PicturesAreDrawnAgainOnAResizeAndGoneAfterCtrlC) {
    struct Case {
        const char* way;
        const char* answers;
        const char* picture; // how a frame's picture begins
        const char* leave;   // the way back to the normal screen
    } cases[] = {
        {"sixel", "\x1b[6;16;8t\x1b[?63;1;4c", "\x1bP0;1;0q", "\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l"},
        {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1b[?62;c", "\x1b_Ga=T",
         "\x1b_Ga=d,d=A,q=2\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l"},
    };
    TempDir dir;
    make_picture(160, 100, 4, [](int x, int y) { return (x / 20 + y / 20) % 16; });
    ASSERT_EQ(write_pcx(dir.file("PIC.PCX").c_str()), 1);
    image_free();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        if (std::strcmp(c.way, "kitty") == 0 && !kitty_frames_built()) continue; // no zlib
        PtyRun run(dir.path, {QUILLET_BINARY, "PIC.PCX"},
                   {"TERM=xterm-256color", "COLORTERM=truecolor"});
        ASSERT_GT(run.pid, 0);
        winsize small{24, 80, 0, 0};
        ioctl(run.master, TIOCSWINSZ, &small);
        ASSERT_TRUE(run.read_until("\x1b[c", 10000)) << run.seen; // the last question
        run.type(c.answers);
        ASSERT_TRUE(run.read_until(c.picture, 5000)) << run.seen;
        run.type(" "); // the show pauses
        size_t first = run.seen.find(c.picture);
        winsize large{40, 120, 0, 0};
        ioctl(run.master, TIOCSWINSZ, &large); // SIGWINCH to the program
        ASSERT_TRUE(run.read_until(c.picture, 5000, first + 1)) << "not drawn again";
        size_t again = run.seen.find(c.picture, first + 1);
        ASSERT_TRUE(run.read_until(c.way[0] == 's' ? "\x1b\\" : "m=0", 5000, again));
        kill(run.pid, SIGINT);
        int status = run.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        // The picture and the alternate screen go, after the last picture drawn.
        size_t left = run.seen.rfind(c.leave);
        ASSERT_NE(left, std::string::npos) << "the picture was not taken away";
        EXPECT_GT(left, again);
        struct termios t = run.settings();
        EXPECT_TRUE((t.c_lflag & ICANON) && (t.c_lflag & ECHO)) << "the terminal is still raw";
        // The second picture is for the larger pane.
        if (c.way[0] == 's') {
            EXPECT_NE(run.seen.substr(first, 40), run.seen.substr(again, 40));
        }
    }
}

} // namespace
