// The preview in real terminals: xterm (as a VT340, so that it speaks sixel) and kitty under
// Xvfb run the program on a picture made here, a key pauses the show, and a screenshot of the
// window (xwd) must hold the card's screen exactly: every card pixel at its place in its colour,
// for the EGA, the CGA and the Hercules card. When the show ends, the picture must be gone.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "formats/pcx.h"
#include "host/drawing/kitty_frame.h"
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

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// An X server of its own for the test; it goes with the test.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1); // the display's number, once it is up
        close(fds[0]);
        if (n > 0) name = ":" + std::to_string(std::atoi(buf));
    }
    ~VirtualDisplay() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A window's screenshot: 0xRRGGBB pixels.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

uint32_t big32(const std::string& d, size_t at) {
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 |
           uint32_t(uint8_t(d[at + 2])) << 8 | uint8_t(d[at + 3]);
}

// The xwd format: a header of big-endian 32-bit fields, a colour map, then the rows.
Shot screenshot(const std::string& display, const std::string& window) {
    Shot s;
    std::string d =
        run_command("DISPLAY=" + display + " xwd -silent -id " + window + " 2>/dev/null");
    if (d.size() < 100) return s;
    uint32_t header_size = big32(d, 0), width = big32(d, 16), height = big32(d, 20);
    uint32_t byte_order = big32(d, 28), bits_per_pixel = big32(d, 44),
             bytes_per_line = big32(d, 48), colours = big32(d, 76);
    size_t start = header_size + size_t(colours) * 12;
    if (bits_per_pixel != 32 || d.size() < start + size_t(bytes_per_line) * height) return s;
    s.width = int(width), s.height = int(height);
    s.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const char* p = d.data() + start + size_t(y) * bytes_per_line + x * 4;
            uint32_t v = byte_order == 0 ? uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 |
                                               uint32_t(uint8_t(p[2])) << 16
                                         : uint32_t(uint8_t(p[3])) | uint32_t(uint8_t(p[2])) << 8 |
                                               uint32_t(uint8_t(p[1])) << 16;
            s.pixels[size_t(y) * width + x] = v;
        }
    return s;
}

struct Box {
    int left = 0, top = 0, width = 0, height = 0;
};

// Where anything but black is: the picture, whose edge the test picture lights.
Box lit_box(const Shot& s) {
    int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.at(x, y) != 0) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) return Box{};
    return Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The card's whole screen: a lit edge one pixel wide, then single pixels, lines and checks of
// every colour.
int test_colour(int x, int y, int w, int h) {
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return 15;
    if (y < h / 3) return (x / 7 + y / 5) & 15;
    if (y < 2 * h / 3) return (x ^ y) & 1 ? 15 : (x / 40) & 15;
    return x % 3 == 0 || y % 4 == 0 ? (y / 9) & 15 : 0;
}

struct CardCase {
    const char* choice;
    PcCard card;
    uint16_t width, height, planes;
};
const CardCase CARDS[] = {{"ega", PC_CARD_VGA, 640, 350, 4},
                          {"cga", PC_CARD_CGA, 640, 200, 1},
                          {"hercules", PC_CARD_HERCULES, 720, 348, 1}};

enum TerminalKind { XTERM, KITTY };

void check_terminal(TerminalKind kind, const VirtualDisplay& display, const CardCase& c) {
    SCOPED_TRACE(c.choice);
    TempDir dir;
    set_ega_palette();
    uint16_t w = c.width, h = c.height;
    make_picture(w, h, c.planes, [&](int x, int y) { return test_colour(x, y, w, h); });
    ASSERT_EQ(write_pcx(dir.file("PIC.PCX").c_str()), 1);
    // The screen the card shows for it, from the virtual PC here.
    pc_test_machine(c.card);
    adapter_kind = ADAPTER_NONE;
    show_image();
    HostScreen screen = pc_screen();
    ASSERT_EQ(screen.width, w);
    std::vector<uint8_t> pixels(screen.pixels, screen.pixels + size_t(w) * h);
    image_free();
    pc_test_machine(PC_CARD_MONO_TEXT);

    std::string script = dir.file("run.sh");
    std::string text = "cd '" + dir.path +
                       "'\n"
                       "echo $WINDOWID > window.tmp && mv window.tmp window\n"
                       "printf 'earlier line\\n'\n"
                       "QUILLET_DISPLAY=" +
                       c.choice + " '" QUILLET_BINARY "' PIC.PCX\n" +
                       "echo $? > status\n"
                       "exec sleep 60\n";
    write_file(script, Bytes(text.begin(), text.end()));
    std::string start =
        kind == XTERM
            ? "xterm -xrm 'XTerm*decTerminalID: 340' -bg black -fg white -geometry 132x48 -e sh '" +
                  script + "'"
            : "kitty --config NONE -o background=#000000 -o foreground=#ffffff "
              "-o remember_window_size=no -o initial_window_width=100c "
              "-o initial_window_height=40c sh '" +
                  script + "'";
    std::string pid = run_command("cd '" + dir.path + "' && DISPLAY=" + display.name + " " + start +
                                  " >terminal.log 2>&1 & echo $!");
    struct Ender {
        std::string pid;
        ~Ender() { run_command("kill " + pid + " 2>/dev/null"); }
    } ender{pid};

    std::string window;
    if (!wait_for([&] { return file_exists(dir.file("window")); }, 20000, 50)) {
        Bytes log = read_file(dir.file("terminal.log"));
        if (kind == KITTY)
            GTEST_SKIP() << "kitty does not start here: " << std::string(log.begin(), log.end());
        FAIL() << "xterm did not start: " << std::string(log.begin(), log.end());
    }
    Bytes id = read_file(dir.file("window"));
    window = std::string(id.begin(), id.end());
    while (!window.empty() && window.back() == '\n') window.pop_back();
    // A key typed at once, before the picture: the show pauses on it.
    run_command("DISPLAY=" + display.name + " xdotool mousemove 40 40 key x");

    Shot shot;
    Box box;
    bool up = wait_for(
        [&] {
            shot = screenshot(display.name, window);
            box = lit_box(shot);
            return box.width >= w && box.height >= h;
        },
        10000, 50);
    ASSERT_TRUE(up) << "no picture of " << w << "x" << h << " came: " << box.width << "x"
                    << box.height;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shot = screenshot(display.name, window);
    box = lit_box(shot);
    ASSERT_GE(box.width, w);
    ASSERT_GE(box.height, h);
    // The monitor's shape, centred across the window.
    EXPECT_LE(std::abs(box.width * 3 - box.height * 4), 4) << box.width << "x" << box.height;
    EXPECT_LE(std::abs(2 * box.left + box.width - shot.width), 24);

    // Every terminal pixel shows the card pixel it falls on; sixel colours come in percent.
    int tolerance = kind == XTERM ? 3 : 0, wrong = 0;
    for (int y = 0; y < box.height && wrong < 5; ++y)
        for (int x = 0; x < box.width && wrong < 5; ++x) {
            uint8_t card = pixels[size_t(y * h / box.height) * w + size_t(x * w / box.width)];
            uint32_t want = screen.colours[card], got = shot.at(box.left + x, box.top + y);
            bool near = true;
            for (int shift : {0, 8, 16})
                near &= std::abs(int(want >> shift & 0xFF) - int(got >> shift & 0xFF)) <= tolerance;
            if (!near) {
                ADD_FAILURE() << "at " << x << "," << y << " of the picture (card pixel "
                              << x * w / box.width << "," << y * h / box.height << "): " << std::hex
                              << got << " instead of " << want;
                ++wrong;
            }
        }

    // One key ends the pause, the next the closing wait; then the picture is gone.
    run_command("DISPLAY=" + display.name + " xdotool key x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run_command("DISPLAY=" + display.name + " xdotool key x");
    ASSERT_TRUE(wait_for([&] { return read_file(dir.file("status")).size() >= 2; }, 10000, 50));
    Bytes status = read_file(dir.file("status"));
    EXPECT_EQ(std::string(status.begin(), status.end()), "0\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Shot after = screenshot(display.name, window);
    long lit = 0;
    for (uint32_t p : after.pixels) lit += p != 0;
    EXPECT_LT(lit, long(w) * h / 20) << "the picture stayed on the screen";
}

struct RealTerminal : ::testing::Test {
    void SetUp() override {
        for (const char* program : {"Xvfb", "xwd", "xdotool"})
            if (!have(program))
                GTEST_SKIP() << program
                             << " is not installed: the preview in a real terminal is "
                                "not checked";
    }
};

TEST_F(RealTerminal, XtermShowsEveryCardPixelInSixel) {
    if (!have("xterm")) GTEST_SKIP() << "xterm is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    for (const CardCase& c : CARDS) check_terminal(XTERM, display, c);
}

TEST_F(RealTerminal, KittyShowsEveryCardPixel) {
    if (!have("kitty")) GTEST_SKIP() << "kitty is not installed";
    if (!kitty_frames_built())
        GTEST_SKIP() << "built without zlib: kitty gets character cells, not pictures";
    VirtualDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    for (const CardCase& c : CARDS) {
        check_terminal(KITTY, display, c);
        if (IsSkipped()) return;
    }
}

} // namespace
