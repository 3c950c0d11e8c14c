// What a person sees: small emulated screens rendered into terminal frames and read back cell by
// cell, and the real program run in a terminal under tmux.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "formats/pcx.h"
#include "host/drawing/cell_frame.h"
#include "host/terminal/keyboard.h"
#include "host/display/presenter.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "pc/pc.h"
#include "screen/adapter.h"
#include "screen/preview.h"
#include "tests/picture_fixture.h"
#include "tests/screen_fixture.h"
#include "tests/test_support.h"
#include "tests/test_terminals.h"

namespace {

// ---------------------------------------------------------------- a terminal that reads frames

constexpr int64_t DEFAULT_COLOUR = -1;
int64_t cube(int n) {
    return 0x1000000 | n;
} // a colour of the 256, told apart from 0xRRGGBB

struct Cell {
    std::string ch = " ";
    int64_t fg = DEFAULT_COLOUR, bg = DEFAULT_COLOUR;
};

// Enough of a terminal for what the presenter writes, and for what tmux captures of a pane:
// cursor positions, new lines, clearing, colours and UTF-8 characters. Counts the colour escapes
// it was given.
struct Terminal {
    int cols, rows;
    std::vector<Cell> cells;
    int colour_escapes = 0;
    Terminal(int c, int r) : cols(c), rows(r), cells(size_t(c * r)) {}
    Cell& at(int x, int y) { return cells[size_t(y * cols + x)]; }

    void feed(const std::string& s) {
        int x = 0, y = 0;
        int64_t fg = DEFAULT_COLOUR, bg = DEFAULT_COLOUR;
        for (size_t i = 0; i < s.size();) {
            if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
                size_t j = i + 2;
                while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
                std::string params = s.substr(i + 2, j - i - 2);
                char final = s[j];
                std::vector<int> p;
                for (size_t k = 0; k <= params.size();) {
                    size_t e = params.find(';', k);
                    if (e == std::string::npos) e = params.size();
                    p.push_back(e > k ? std::stoi(params.substr(k, e - k)) : 0);
                    k = e + 1;
                }
                if (final == 'H') {
                    y = (p.size() > 0 && p[0] ? p[0] : 1) - 1;
                    x = (p.size() > 1 && p[1] ? p[1] : 1) - 1;
                } else if (final == 'J') {
                    for (Cell& c : cells) c = Cell{" ", fg, bg};
                } else if (final == 'm') {
                    ++colour_escapes;
                    for (size_t k = 0; k < p.size(); ++k) {
                        int64_t* target = p[k] == 38 ? &fg : p[k] == 48 ? &bg : nullptr;
                        if (p[k] == 0)
                            fg = bg = DEFAULT_COLOUR;
                        else if (p[k] == 39)
                            fg = DEFAULT_COLOUR;
                        else if (p[k] == 49)
                            bg = DEFAULT_COLOUR;
                        else if (target && p[k + 1] == 2) {
                            *target = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
                            k += 4;
                        } else if (target && p[k + 1] == 5) {
                            *target = cube(p[k + 2]);
                            k += 2;
                        }
                    }
                }
                i = j + 1;
                continue;
            }
            if (s[i] == '\n') {
                x = 0;
                ++y;
                ++i;
                continue;
            }
            uint8_t lead = uint8_t(s[i]);
            size_t len = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 1;
            if (x < cols && y < rows) at(x, y) = Cell{s.substr(i, len), fg, bg};
            ++x;
            i += len;
        }
    }
};

const std::string HALF = "\xe2\x96\x80";

Terminal render(int cols, int rows, int truecolour = 1) {
    std::string out;
    presenter_frame(pc_screen(), cols, rows, truecolour, &out);
    Terminal t(cols, rows);
    t.feed(out);
    return t;
}

struct PresenterTest : ScreenTest {};

// The picture f(x, y) shown on a fresh machine; the test ends where no graphics came up.
template <class F>
void show_picture(PcCard card, uint16_t width, uint16_t height, uint16_t planes, F colour) {
    ASSERT_TRUE(show_on_fresh_machine(card, width, height, planes, colour));
}

// ---------------------------------------------------------------- frames

TEST_F(PresenterTest, SixteenBandsCellByCell) {
    show_picture(PC_CARD_VGA, 640, 350, 4, [](int x, int) { return x / 40; });
    // 16 x 6 cells: 16 by 12 half cells, one band a column.
    Terminal t = render(16, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 16; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            EXPECT_EQ(t.at(x, y).ch, HALF);
            EXPECT_EQ(t.at(x, y).fg, EGA_RGB[x]);
            EXPECT_EQ(t.at(x, y).bg, EGA_RGB[x]);
        }
    // One colour escape for the clear, then one where each band begins.
    EXPECT_EQ(t.colour_escapes, 1 + 16 * 6);
}

TEST_F(PresenterTest, CubeColoursWithout24Bit) {
    show_picture(PC_CARD_VGA, 640, 350, 4, [](int x, int) { return x / 40; });
    Terminal t = render(16, 6, 0);
    // Levels 00, 55, AA, FF fall on cube levels 0, 1 (95), 2 (135) or 3 (175), 5.
    auto level = [](uint32_t v) { return v == 0 ? 0 : v == 0x55 ? 1 : v == 0xAA ? 3 : 5; };
    for (int x = 0; x < 16; ++x) {
        uint32_t c = EGA_RGB[x];
        int want = 16 + 36 * level(c >> 16) + 6 * level(c >> 8 & 0xFF) + level(c & 0xFF);
        EXPECT_EQ(t.at(x, 2).fg, cube(want)) << x;
        EXPECT_EQ(t.at(x, 2).bg, cube(want)) << x;
    }
    EXPECT_EQ(t.at(0, 0).fg, cube(16));
}

TEST_F(PresenterTest, UpperAndLowerHalvesAreRowsOfPixels) {
    // CGA, 640 x 200 into 8 x 3 cells: half cells of 33 or 34 pixel lines, the first 0-32.
    show_picture(PC_CARD_CGA, 640, 200, 1, [](int, int y) { return y < 33 ? 1 : 0; });
    Terminal t = render(8, 3);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(t.at(x, 0).fg, 0xFFFFFF);
        EXPECT_EQ(t.at(x, 0).bg, 0x000000);
        EXPECT_EQ(t.at(x, 1).fg, 0x000000);
    }
}

TEST_F(PresenterTest, ThinLinesAreAveragedNotDropped) {
    // A line one pixel wide in every fourth column of pixels would vanish from a sampled
    // picture in three terminals out of four; averaged, it is a quarter as bright.
    show_picture(PC_CARD_VGA, 640, 350, 4, [](int x, int) { return x == 2 ? 15 : 0; });
    Terminal t = render(200, 60); // 160 x 120 half cells: 4 pixels a cell across
    for (int y = 0; y < 60; ++y) {
        EXPECT_EQ(t.at(20, y).fg, 0x404040) << y;
        EXPECT_EQ(t.at(20, y).bg, 0x404040) << y;
        EXPECT_EQ(t.at(21, y).fg, 0x000000) << y;
    }
}

TEST_F(PresenterTest, KeepsFourToThreeAndCentres) {
    struct {
        int cols, rows;
        int left, top, width, cell_rows;
        bool half_last; // the last row's lower half lies below the picture
    } cases[] = {{200, 60, 20, 0, 160, 60, false},
                 {100, 60, 0, 11, 100, 38, true},
                 {80, 24, 8, 0, 64, 24, false},
                 {9, 40, 0, 18, 9, 3, false}};
    for (auto c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows);
        show_picture(PC_CARD_CGA, 640, 200, 1, [](int, int) { return 1; });
        Terminal t = render(c.cols, c.rows);
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x) {
                const Cell& cell = t.at(x, y);
                bool inside =
                    x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.cell_rows;
                if (!inside) {
                    ASSERT_EQ(cell.ch, " ") << x << "," << y;
                    ASSERT_EQ(cell.bg, 0x000000) << x << "," << y;
                    continue;
                }
                ASSERT_EQ(cell.ch, HALF) << x << "," << y;
                ASSERT_EQ(cell.fg, 0xFFFFFF) << x << "," << y;
                bool below = c.half_last && y == c.top + c.cell_rows - 1;
                ASSERT_EQ(cell.bg, below ? 0x000000 : 0xFFFFFF) << x << "," << y;
            }
    }
}

TEST_F(PresenterTest, ColourEscapesOnlyWhereTheColourChanges) {
    show_picture(PC_CARD_CGA, 640, 200, 1, [](int, int) { return 1; });
    EXPECT_EQ(render(40, 15).colour_escapes, 2); // the clear, then white for every cell
    show_picture(PC_CARD_CGA, 640, 200, 1, [](int x, int) { return x < 320 ? 1 : 0; });
    EXPECT_EQ(render(40, 15).colour_escapes, 1 + 2 * 15);
}

TEST_F(PresenterTest, HerculesScreenComesFromTheCardsRegisters) {
    show_picture(PC_CARD_HERCULES, 720, 348, 1, [](int x, int) { return x < 360 ? 1 : 0; });
    PcScreen s = pc_screen();
    ASSERT_EQ(s.width, 720);
    ASSERT_EQ(s.height, 348);
    Terminal t = render(8, 3);
    EXPECT_EQ(t.at(0, 1).fg, 0x40FF40); // a green monochrome monitor
    EXPECT_EQ(t.at(7, 1).fg, 0x000000);

    // Other 6845 values give another screen: 40 character clocks are 640 pixels.
    pc_outb(0x3B4, 1);
    pc_outb(0x3B5, 40);
    EXPECT_EQ(pc_screen().width, 640);
    // With the display off the screen is dark, whatever the memory holds.
    pc_outb(0x3B8, 0x02);
    s = pc_screen();
    for (size_t i = 0; i < size_t(s.width) * s.height; ++i) ASSERT_EQ(s.pixels[i], 0);
}

TEST_F(PresenterTest, TextModeHasNoScreenToDraw) {
    show_picture(PC_CARD_VGA, 64, 64, 1, [](int, int) { return 1; });
    end_show();
    EXPECT_FALSE(pc_graphics_up());
    EXPECT_EQ(pc_screen().width, 0);
    Terminal t = render(10, 5);
    for (const Cell& c : t.cells) EXPECT_EQ(c.ch, " ");
}

// ---------------------------------------------------------------- the real program in tmux

TEST(InTerminal, ShowPauseCtrlCAndTheScreenComesBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: the run in a terminal is not checked";
    TempDir dir;
    // Red on the left half, blue on the right: colours the pane must show.
    set_ega_palette();
    make_picture(320, 200, 4, [](int x, int) { return x < 160 ? 4 : 1; });
    ASSERT_EQ(write_pcx(dir.file("PIC.PCX").c_str()), 1);
    image_free();

    // The target cannot be written: its message comes while the picture is up, and must wait
    // for the normal screen. The shell ignores interrupts, so that it lives on to keep the
    // status: the program ends on the key all the same.
    std::string script = dir.file("run.sh");
    std::string text = "cd '" + dir.path +
                       "'\n"
                       "trap '' INT\n"
                       "printf 'earlier line one\\nearlier line two\\n'\n"
                       "COLORTERM=truecolor '" QUILLET_BINARY "' PIC.PCX NODIR/OUT.PCX\n"
                       "echo $? > status\n"
                       "exec sleep 60\n";
    write_file(script, Bytes(text.begin(), text.end()));

    Tmux tmux;
    run_command(tmux.cmd("new-session -d -x 100 -y 30 -s show 'sh " + script + "'"));

    // The picture is up: half blocks in the picture's colours, and none of the text.
    std::string shown;
    bool up = wait_for(
        [&] {
            shown = tmux.pane(true);
            return shown.find("170;0;0") != std::string::npos &&
                   shown.find(HALF) != std::string::npos;
        },
        5000);
    ASSERT_TRUE(up) << shown;
    tmux.keys("x"); // a key: the show pauses
    EXPECT_NE(shown.find("0;0;170"), std::string::npos);
    EXPECT_EQ(shown.find("earlier line"), std::string::npos);
    EXPECT_EQ(shown.find("could not be written"), std::string::npos);

    // Well past the show's 1.5 seconds the paused picture is still there.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    std::string paused = tmux.pane(false);
    EXPECT_NE(paused.find(HALF), std::string::npos) << paused;
    EXPECT_FALSE(file_exists(dir.file("status")));

    tmux.keys("C-c");
    ASSERT_TRUE(wait_for([&] { return read_file(dir.file("status")).size() >= 2; }, 5000));
    Bytes status = read_file(dir.file("status"));
    EXPECT_EQ(std::string(status.begin(), status.end()), "130\n"); // ended by SIGINT

    std::string after = tmux.pane(false);
    EXPECT_EQ(after.find(HALF), std::string::npos) << after;
    size_t one = after.find("earlier line one"), two = after.find("earlier line two"),
           read = after.find("PIC.PCX read"),
           held = after.find("NODIR/OUT.PCX could not be written: no such file or directory");
    EXPECT_NE(one, std::string::npos) << after;
    EXPECT_NE(two, std::string::npos) << after;
    EXPECT_NE(read, std::string::npos) << after;
    EXPECT_NE(held, std::string::npos) << after;
    EXPECT_LT(one, two);
    EXPECT_LT(two, read);
    EXPECT_LT(read, held);
}

// The cards a user chooses, and the one NO_COLOR and a colourless terminal get: the program in a
// pane of 100 x 30 cells, paused on its picture, the pane compared cell by cell with the frame
// that the same screen makes here. Where no card is chosen nothing is drawn: the pane holds only
// the program's lines.
TEST(InTerminal, EachCardAsItsMonitorShowedIt) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux is not installed: the cards in a terminal are not checked";
    struct Case {
        const char* name;
        const char* environment; // for the program
        PcCard card;             // PC_CARD_MONO_TEXT for none: the text-only card, no picture
        bool colour; // colour escapes (the EGA's, or the monitor's two only) or none at all
        const char* option = nullptr; // before the picture's name
    } cases[] = {
        {"ega by the variable", "COLORTERM=truecolor QUILLET_DISPLAY=ega", PC_CARD_VGA, true},
        {"ega by the option, over the variable", "COLORTERM=truecolor QUILLET_DISPLAY=hercules",
         PC_CARD_VGA, true, "--display=ega"},
        {"cga by the variable", "COLORTERM=truecolor QUILLET_DISPLAY=cga", PC_CARD_CGA, true},
        {"cga by the option, over the variable", "COLORTERM=truecolor QUILLET_DISPLAY=ega",
         PC_CARD_CGA, true, "--display=cga"},
        {"hercules by the variable", "COLORTERM=truecolor QUILLET_DISPLAY=hercules",
         PC_CARD_HERCULES, true},
        {"hercules by the option, over the variable", "COLORTERM=truecolor QUILLET_DISPLAY=cga",
         PC_CARD_HERCULES, true, "--display=hercules"},
        {"hercules under NO_COLOR", "NO_COLOR=1 QUILLET_DISPLAY=hercules", PC_CARD_HERCULES, false},
        {"NO_COLOR's own card", "NO_COLOR=1", PC_CARD_HERCULES, false},
        {"a terminal without colour", "TERM=vt100", PC_CARD_HERCULES, false},
        {"none by the variable", "COLORTERM=truecolor QUILLET_DISPLAY=none", PC_CARD_MONO_TEXT,
         false},
        {"none by the option, over the variable", "COLORTERM=truecolor QUILLET_DISPLAY=ega",
         PC_CARD_MONO_TEXT, false, "--display=none"},
    };
    // Shapes on both halves, a lit frame and fine lines: plane 0 is what these cards show.
    auto picture = [](int x, int y) {
        int lit = x < 4 || y < 4 || x >= 636 || y >= 196;            // the frame
        lit |= (x - 200) * (x - 200) + (y - 100) * (y - 100) < 3600; // a disc
        lit |= x > 400 && x < 560 && y > 40 && y < 160 && (x / 2 + y / 2) % 2 == 0;
        return lit;
    };
    // The EGA gets the same shapes in its colours: a white frame, a red disc and light cyan
    // lines, on blue.
    auto coloured = [&](int x, int y) {
        if (!picture(x, y)) return 1;
        return x < 4 || y < 4 || x >= 636 || y >= 196 ? 15 : x < 320 ? 4 : 11;
    };
    auto make = [&](bool ega) {
        if (ega) {
            make_picture(640, 200, 4, coloured);
            set_ega_palette();
            return;
        }
        make_picture(640, 200, 1, picture);
        palette_clear();
        palette_set(0, 0, 0, 0);
        palette_set(1, 255, 255, 255);
    };
    auto trimmed = [](std::string line) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool ega = c.card == PC_CARD_VGA, none = c.card == PC_CARD_MONO_TEXT;
        TempDir dir;
        make(ega);
        ASSERT_EQ(write_pcx(dir.file("PIC.PCX").c_str()), 1);
        image_free();

        std::string script = dir.file("run.sh");
        std::string text = std::string("cd '") + dir.path + "'\nenv " + c.environment +
                           " '" QUILLET_BINARY "' " + (c.option ? c.option : "") +
                           " PIC.PCX\necho $? > status\nexec sleep 60\n";
        write_file(script, Bytes(text.begin(), text.end()));
        Tmux tmux;
        run_command(tmux.cmd("new-session -d -x 100 -y 30 -s show 'sh " + script + "'"));
        // The picture is up (its half blocks, or a full block), or, with none, the last line.
        const std::string sign = none ? "Thank you for using" : ega ? HALF : "\xe2\x96\x88";
        // With none, whether a block or the alternate screen was seen at any time till then.
        std::string plain;
        bool drawn = false;
        bool up = wait_for(
            [&] {
                plain = tmux.pane(false);
                if (none)
                    drawn |= plain.find("\xe2\x96") != std::string::npos || // U+2580 to U+25BF
                             run_command(tmux.cmd("display-message -p -t show "
                                                  "'#{alternate_on}'")) == "1\n";
                return plain.find(sign) != std::string::npos;
            },
            5000);
        ASSERT_TRUE(up) << plain;
        if (!none) run_command(tmux.cmd("send-keys -t show x")); // paused
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        plain = tmux.pane(false);
        std::string escapes = tmux.pane(true);
        std::vector<std::string> lines;
        for (size_t at = 0; at <= plain.size();) {
            size_t end = plain.find('\n', at);
            if (end == std::string::npos) end = plain.size();
            lines.push_back(plain.substr(at, end - at));
            at = end + 1;
        }

        if (none) {
            // Never a picture, no escape at all, and the program's lines on the normal screen,
            // nothing else.
            EXPECT_FALSE(drawn) << "a block or the alternate screen while it ran";
            EXPECT_EQ(escapes.find('\x1b'), std::string::npos) << escapes;
            const char* const expect[] = {"",
                                          "read PIC.PCX",
                                          "PIC.PCX read",
                                          "1 file PIC.PCX read and displayed",
                                          "",
                                          "Thank you for using Quillet from Vantrel"};
            for (int y = 0; y < 30; ++y) {
                std::string got = y < int(lines.size()) ? trimmed(lines[size_t(y)]) : "";
                EXPECT_EQ(got, y < 6 ? expect[y] : "") << "line " << y;
            }
            // One key ends the closing wait.
            run_command(tmux.cmd("send-keys -t show q"));
            ASSERT_TRUE(wait_for([&] { return read_file(dir.file("status")).size() >= 2; }, 8000));
            continue;
        }

        // The frame that this screen makes for the pane, drawn into a terminal here: the EGA's
        // sixteen colours in half blocks, the monochrome cards in quadrant blocks.
        pc_test_machine(c.card);
        make(ega);
        show_image();
        PcScreen screen = pc_screen();
        std::string frame;
        if (ega) {
            ASSERT_EQ(screen.colour_count, 16);
            presenter_frame(screen, 100, 30, 1, &frame);
        } else {
            presenter_block_frame(screen, 100, 30, c.colour ? BLOCKS_TRUECOLOUR : BLOCKS_PLAIN,
                                  &frame);
        }
        Terminal want(100, 30);
        want.feed(frame);
        int differ = 0;
        for (int y = 0; y < 30; ++y) {
            std::string expect;
            for (int x = 0; x < 100; ++x) expect += want.at(x, y).ch;
            expect = trimmed(expect);
            std::string got = y < int(lines.size()) ? trimmed(lines[size_t(y)]) : "";
            if (got != expect && ++differ < 4)
                ADD_FAILURE() << "line " << y << "\n" << got << "\n" << expect;
        }
        EXPECT_EQ(differ, 0);

        if (ega) {
            // Both colours of every cell of the picture as the frame has them, and among them
            // the EGA's own where a cell is all ground or all disc: its blue and its red (the
            // thin frame and lines are averaged with the ground).
            Terminal got(100, 30);
            got.feed(escapes);
            int off = 0;
            bool blue = false, red = false;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 100; ++x) {
                    const Cell &w = want.at(x, y), &g = got.at(x, y);
                    if (w.ch == " ") continue; // the black around the picture
                    if ((g.fg != w.fg || g.bg != w.bg) && ++off < 4)
                        ADD_FAILURE() << "cell " << x << "," << y << ": " << std::hex << g.fg << "/"
                                      << g.bg << " for " << w.fg << "/" << w.bg;
                    for (int64_t colour : {g.fg, g.bg}) {
                        blue |= colour == 0x0000AA;
                        red |= colour == 0xAA0000;
                    }
                }
            EXPECT_EQ(off, 0);
            EXPECT_TRUE(blue && red) << blue << red;
        } else {
            // The colours the pane holds: the monitor's two, or none at all (blank cells that the
            // clear left keep the default foreground, which shows nothing).
            for (size_t at = escapes.find("\x1b["); at != std::string::npos;
                 at = escapes.find("\x1b[", at + 1)) {
                size_t end = at + 2;
                while (end < escapes.size() &&
                       ((escapes[end] >= '0' && escapes[end] <= '9') || escapes[end] == ';'))
                    ++end;
                if (end >= escapes.size() || escapes[end] != 'm') continue;
                std::string sgr = escapes.substr(at + 2, end - at - 2);
                if (!c.colour) {
                    ADD_FAILURE() << "a colour escape: " << sgr;
                    break;
                }
                std::string lit = c.card == PC_CARD_CGA ? "255;255;255" : "64;255;64";
                for (const std::string& part :
                     {std::string("38;2;") + lit, std::string("48;2;0;0;0"), std::string("39"),
                      std::string("0"), std::string(";")})
                    for (size_t p; (p = sgr.find(part)) != std::string::npos;)
                        sgr.erase(p, part.size());
                EXPECT_EQ(sgr, "") << "a colour other than the monitor's";
            }
        }

        // One key ends the pause, the next the closing wait.
        run_command(tmux.cmd("send-keys -t show q q"));
        ASSERT_TRUE(wait_for([&] { return read_file(dir.file("status")).size() >= 2; }, 8000));
    }
}

} // namespace
