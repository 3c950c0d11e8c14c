// The display adapters and the timed show, on virtual PCs built for each test: each card, a
// clock stepped by hand, scripted keys, the log of what the program did to the hardware, and
// the video memory read back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/convert.h"
#include "formats/pcx.h"
#include "host/terminal/console.h"
#include "host/terminal/keyboard.h"
#include "host/process/memory.h"
#include "host/process/process.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "pc/pc.h"
#include "screen/adapter.h"
#include "screen/preview.h"
#include "tests/picture_fixture.h"
#include "tests/test_support.h"

namespace {

// A new machine, the screen parts' state as at start-up, and a keyboard nobody types on.
void fresh_machine(PcCard card) {
    fresh_run_machine(card);
    // These globals outlive a test. Left as they were, a layout or a restore mode from an earlier
    // show could make a test pass that never set its own.
    screen_layout = ScreenLayout{0, 0, 0, 0, 0};
    restore_mode = 0;
    show_start_ms = 0;
    keyboard_script(nullptr, 0, 0);
}

struct ScreenTest : ::testing::Test {
    // Runs also when a failed ASSERT has left the test body early, so scripted keys, a forced
    // allocation failure or a picture cannot reach the next test.
    void TearDown() override {
        keyboard_script_end();
        mem_fail_reset();
        image_free();
        palette_clear();
        pc_test_machine(PC_CARD_MONO_TEXT);
    }
};

// The colour number that a screen shows at a pixel.
uint8_t pixel_of(const PcScreen& s, int x, int y) {
    // FFh is no colour number of these cards, so a pixel beyond the right or bottom edge fails the
    // comparison instead of reading past the array. The caller must keep x and y from being
    // negative.
    if (x >= s.width || y >= s.height) return 0xFF;
    return s.pixels[size_t(y) * s.width + size_t(x)];
}
// The same, decoded afresh from the card's memory and registers.
uint8_t screen_pixel(int x, int y) {
    // Decodes the whole screen for a single pixel. Tests that go over every pixel call pc_screen()
    // once and use pixel_of on the result.
    return pixel_of(pc_screen(), x, y);
}

std::vector<PcEvent> events_of(PcEventKind kind) {
    // Copies in the order of the log, so the result stays valid when the log is cleared or grows.
    std::vector<PcEvent> out;
    for (const PcEvent& e : pc_test_log())
        if (e.kind == kind) out.push_back(e);
    return out;
}

int mode_sets() {
    int n = 0;
    // For an INT 10h event a holds AX, and function 0 in AH sets a mode: 0010h counts, while the
    // palette call 1000h and the EGA query 1200h do not.
    for (const PcEvent& e : events_of(PC_INT10))
        if ((e.a >> 8) == 0) ++n;
    return n;
}

// ---------------------------------------------------------------- detection

struct DetectCase {
    const char* name;
    PcCard card;
    // An int, since 0000h is a real equipment word that one case uses and the mark for "none
    // given" has to lie outside 16 bits.
    int equipment;               // -1: the card's own word
    // The mark is -2 and not -1, because -1 is itself an answer: a BIOS without the EGA service.
    int ega_answer;              // -2: the card's own BIOS
    std::vector<uint8_t> status; // empty: the card's own status port
    // The state before matters: when the monochrome path sees no bit 7 it leaves adapter_kind
    // alone, so a Hercules card found earlier stays.
    AdapterKind before, after;
    unsigned long status_reads; // reads of port 3BAh
};
// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

class Detect : public ScreenTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(Detect, FindsTheAdapter) {
    const DetectCase& c = GetParam();
    fresh_machine(c.card);
    // These overrides come after the new machine, which would otherwise put the card's own answers
    // back.
    if (c.equipment >= 0) pc_test_equipment(uint16_t(c.equipment));
    if (c.ega_answer != -2) pc_test_ega_answer(c.ega_answer);
    if (!c.status.empty()) pc_test_status_script(c.status.data(), c.status.size());
    // Reads 1-10 of the tick byte give T, 11-20 give T + 1, from 21 on T + 2: the port is read
    // 9 times before the first change and 9 times before the second.
    pc_test_clock(0x1234FF);
    // The clock starts with FFh in its low byte, so the first step turns that byte to 00h.
    // Detection has to look for a different value and not for a greater one.
    pc_test_clock_auto(10, 1);
    adapter_kind = c.before;
    detect_adapter();
    EXPECT_EQ(adapter_kind, c.after);
    // The count also shows the path taken: 0 means that the colour path was followed and the
    // monochrome status port never read.
    EXPECT_EQ(pc_test_status_reads(), c.status_reads);
}

std::vector<uint8_t> zeros_then_bit7(size_t zeros) {
    // With 17 zeros bit 7 comes at read 18, the last one before the second change of the tick.
    // With 18 zeros it would come at read 19, which is not made.
    std::vector<uint8_t> v(zeros, 0x00);
    v.push_back(0x80);
    return v;
}

// Bits 4 and 5 of the equipment word must both be set for the monochrome path: C031h, FFFFh and
// 0030h have them, 0010h has one and 0000h neither. The names become parts of test names, so they
// must be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Detect,
    ::testing::Values(
        DetectCase{"vga", PC_CARD_VGA, -1, -2, {}, ADAPTER_NONE, ADAPTER_EGA, 0},
        DetectCase{
            "cga_without_ega_service", PC_CARD_CGA, -1, -2, {}, ADAPTER_NONE, ADAPTER_CGA, 0},
        DetectCase{"ega_answer_bl_10", PC_CARD_VGA, -1, 0x10, {}, ADAPTER_NONE, ADAPTER_CGA, 0},
        DetectCase{"ega_answer_bl_0", PC_CARD_VGA, -1, 0, {}, ADAPTER_NONE, ADAPTER_EGA, 0},
        DetectCase{"ega_answer_bl_1", PC_CARD_VGA, -1, 1, {}, ADAPTER_NONE, ADAPTER_EGA, 0},
        DetectCase{"ega_answer_bl_2", PC_CARD_VGA, -1, 2, {}, ADAPTER_NONE, ADAPTER_EGA, 0},
        DetectCase{"colour_is_set_anew", PC_CARD_CGA, -1, -2, {}, ADAPTER_EGA, ADAPTER_CGA, 0},
        DetectCase{
            "equipment_40_columns", PC_CARD_VGA, 0x0010, -2, {}, ADAPTER_NONE, ADAPTER_EGA, 0},
        DetectCase{
            "equipment_no_video_bits", PC_CARD_VGA, 0x0000, -2, {}, ADAPTER_NONE, ADAPTER_EGA, 0},
        DetectCase{"hercules", PC_CARD_HERCULES, -1, -2, {}, ADAPTER_NONE, ADAPTER_HERCULES, 9},
        DetectCase{"mono_bits_with_printers",
                   PC_CARD_HERCULES,
                   0xC031,
                   -2,
                   {0x80},
                   ADAPTER_NONE,
                   ADAPTER_HERCULES,
                   1},
        DetectCase{"mono_bits_all_set",
                   PC_CARD_HERCULES,
                   0xFFFF,
                   -2,
                   {0x80},
                   ADAPTER_NONE,
                   ADAPTER_HERCULES,
                   1},
        DetectCase{"mono_bits_only",
                   PC_CARD_HERCULES,
                   0x0030,
                   -2,
                   {0x80},
                   ADAPTER_NONE,
                   ADAPTER_HERCULES,
                   1},
        DetectCase{"bit7_at_first_read",
                   PC_CARD_MONO_TEXT,
                   -1,
                   -2,
                   {0x80},
                   ADAPTER_NONE,
                   ADAPTER_HERCULES,
                   1},
        DetectCase{"bit7_just_before_second_change", PC_CARD_MONO_TEXT, -1, -2, zeros_then_bit7(17),
                   ADAPTER_NONE, ADAPTER_HERCULES, 18},
        DetectCase{"bit7_after_second_change", PC_CARD_MONO_TEXT, -1, -2, zeros_then_bit7(18),
                   ADAPTER_NONE, ADAPTER_NONE, 18},
        DetectCase{
            "plain_monochrome_card", PC_CARD_MONO_TEXT, -1, -2, {}, ADAPTER_NONE, ADAPTER_NONE, 18},
        DetectCase{"hercules_stays_once_seen",
                   PC_CARD_MONO_TEXT,
                   -1,
                   -2,
                   {},
                   ADAPTER_HERCULES,
                   ADAPTER_HERCULES,
                   18},
        DetectCase{"other_bits_do_not_count",
                   PC_CARD_MONO_TEXT,
                   -1,
                   -2,
                   {0x7F},
                   ADAPTER_NONE,
                   ADAPTER_NONE,
                   18},
        // A colour card answers a port it lacks with FFh: the monochrome path takes that as a
        // Hercules card, as real hardware would.
        DetectCase{"mono_bits_on_a_colour_card",
                   PC_CARD_CGA,
                   0x0030,
                   -2,
                   {},
                   ADAPTER_NONE,
                   ADAPTER_HERCULES,
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, EgaQueryPassesAxAndBx) {
    fresh_machine(PC_CARD_VGA);
    detect_adapter();
    std::vector<PcEvent> calls = events_of(PC_INT10);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, 0x1200);
    // BL = 10h asks for the EGA information. A BIOS that lacks the service leaves BL as it was,
    // which is why the case with the answer 10h above counts as no EGA.
    EXPECT_EQ(calls[0].b, 0x1010);
}

// ---------------------------------------------------------------- mode to restore

struct RestoreCase {
    PcCard card;
    AdapterKind kind;
    // What the BIOS reports as the current mode when it is asked.
    uint8_t bios_mode;
    uint16_t expected;
};

class RestoreMode : public ScreenTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreMode, PerMode) {
    const RestoreCase& c = GetParam();
    fresh_machine(c.card);
    pc_test_bios_mode(c.bios_mode);
    adapter_kind = c.kind;
    // Drops what the set-up logged, so that the INT 10h calls counted below are those of
    // mode_to_restore alone.
    pc_test_log_clear();
    EXPECT_EQ(mode_to_restore(), c.expected);
    // A Hercules card is not asked.
    EXPECT_EQ(events_of(PC_INT10).size(), c.kind == ADAPTER_HERCULES ? 0u : 1u);
}

// On the colour cards modes 0 to 6 come back unchanged and anything higher becomes 6: 7, 10h and
// 13h all do. On a Hercules card the answer is 2 whatever the BIOS says, as the cases with 7 and 3
// show.
INSTANTIATE_TEST_SUITE_P(Cases, RestoreMode,
                         ::testing::Values(RestoreCase{PC_CARD_VGA, ADAPTER_EGA, 3, 3},
                                           RestoreCase{PC_CARD_VGA, ADAPTER_EGA, 6, 6},
                                           RestoreCase{PC_CARD_VGA, ADAPTER_EGA, 7, 6},
                                           RestoreCase{PC_CARD_VGA, ADAPTER_EGA, 0x10, 6},
                                           RestoreCase{PC_CARD_VGA, ADAPTER_EGA, 0x13, 6},
                                           RestoreCase{PC_CARD_VGA, ADAPTER_EGA, 0, 0},
                                           RestoreCase{PC_CARD_VGA, ADAPTER_EGA, 2, 2},
                                           RestoreCase{PC_CARD_CGA, ADAPTER_CGA, 3, 3},
                                           RestoreCase{PC_CARD_CGA, ADAPTER_CGA, 4, 4},
                                           RestoreCase{PC_CARD_HERCULES, ADAPTER_HERCULES, 7, 2},
                                           RestoreCase{PC_CARD_HERCULES, ADAPTER_HERCULES, 3, 2}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(ScreenTest, StartUpModes) {
    // No mode is set by hand here, so the answers come from the mode that each card starts in.
    fresh_machine(PC_CARD_VGA);
    EXPECT_EQ(mode_to_restore(), 3);
    fresh_machine(PC_CARD_CGA);
    EXPECT_EQ(mode_to_restore(), 3);
    fresh_machine(PC_CARD_MONO_TEXT);
    EXPECT_EQ(mode_to_restore(), 6); // mode 7 is above 6
}

// ---------------------------------------------------------------- setting a mode

struct HerculesModeCase {
    uint16_t mode;
    // The values for port 3B8h before and after the change. In both pairs they differ by 08h, the
    // bit that turns the video signal on: 20h and 28h for text, 02h and 0Ah for graphics.
    uint8_t off, on;
    // Twelve values, for CRTC registers 0 to 11 in that order.
    const uint8_t* crtc;
    bool graphics;
};

class HerculesMode : public ScreenTest, public ::testing::WithParamInterface<HerculesModeCase> {};

TEST_P(HerculesMode, PortSequence) {
    const HerculesModeCase& c = GetParam();
    fresh_machine(PC_CARD_HERCULES);
    adapter_kind = ADAPTER_HERCULES;
    // No show_image runs here to choose the card, so the kind and the layout are both set by hand;
    // the clear inside the mode set needs the segment and the size.
    screen_layout = SCREEN_LAYOUTS[ADAPTER_HERCULES];
    pc_fill(0xB000, 0, 0xA5, 32768); // something for the clear to remove
    pc_test_log_clear();

    set_video_mode(c.mode);

    // The order is what counts: the BIOS call, the picture off, the twelve registers, the clear,
    // the picture on. Lighting the screen any earlier would show half-set timing or old memory.
    std::vector<PcEvent> want;
    want.push_back({PC_INT10, uint16_t(c.mode & 0xFF), 0, 0, 0});
    want.push_back({PC_OUT8, 0x3B8, c.off, 0, 0});
    for (uint16_t i = 0; i < 12; ++i) {
        // Each register takes two writes, its number to 3B4h and then its value to 3B5h. Swapped,
        // a value would land in the register chosen before.
        want.push_back({PC_OUT8, 0x3B4, i, 0, 0});
        want.push_back({PC_OUT8, 0x3B5, c.crtc[i], 0, 0});
    }
    want.push_back({PC_FILL, 0xB000, 0, 32768, 0});
    want.push_back({PC_OUT8, 0x3B8, c.on, 0, 0});
    const std::vector<PcEvent>& got = pc_test_log();
    // Must stop the test on a difference, since the loop below indexes both lists by the length of
    // want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].a, want[i].a);
        EXPECT_EQ(got[i].b, want[i].b);
        EXPECT_EQ(got[i].count, want[i].count);
        EXPECT_EQ(got[i].value, want[i].value);
    }
    for (int i = 0; i < 12; ++i) EXPECT_EQ(pc_test_crtc(i), c.crtc[i]);
    EXPECT_EQ(pc_test_herc_control(), c.on);
    EXPECT_EQ(pc_graphics_up(), c.graphics);
    for (uint16_t off = 0; off < 32768; ++off) ASSERT_EQ(pc_peek(0xB000, off), 0) << off;
}

// Modes 0, 2 and 3 give the text registers, 4 and 6 the graphics ones. 0106h must act like 6: just
// the low byte is looked at, or the 01h above it would reach AH and call another BIOS function.
INSTANTIATE_TEST_SUITE_P(
    Cases, HerculesMode,
    ::testing::Values(HerculesModeCase{2, 0x20, 0x28, HERC_TEXT_CRTC, false},
                      HerculesModeCase{0, 0x20, 0x28, HERC_TEXT_CRTC, false},
                      HerculesModeCase{3, 0x20, 0x28, HERC_TEXT_CRTC, false},
                      HerculesModeCase{6, 0x02, 0x0A, HERC_GRAPHICS_CRTC, true},
                      HerculesModeCase{4, 0x02, 0x0A, HERC_GRAPHICS_CRTC, true},
                      HerculesModeCase{0x0106, 0x02, 0x0A, HERC_GRAPHICS_CRTC, true}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(ScreenTest, ModeSetOnColourCardsIsTheBiosAlone) {
    for (auto [card, kind, mode] :
         {std::tuple{PC_CARD_VGA, ADAPTER_EGA, 0x10}, std::tuple{PC_CARD_CGA, ADAPTER_CGA, 6},
          std::tuple{PC_CARD_VGA, ADAPTER_EGA, 0x0203}}) {
        // The new machine starts with an empty log, which the count of one event below relies on.
        fresh_machine(card);
        adapter_kind = kind;
        // 0203h has to arrive as 0003h: with its high byte left in AH it would be function 2 and
        // not a mode set.
        set_video_mode(uint16_t(mode));
        ASSERT_EQ(pc_test_log().size(), 1u);
        EXPECT_EQ(pc_test_log()[0].kind, PC_INT10);
        EXPECT_EQ(pc_test_log()[0].a, mode & 0xFF); // AH 0, AL the low byte
        EXPECT_EQ(pc_test_mode(), mode & 0xFF);
    }
}

// ---------------------------------------------------------------- clearing

TEST_F(ScreenTest, ClearIsOnePassOnCgaAndHercules) {
    for (auto kind : {ADAPTER_CGA, ADAPTER_HERCULES}) {
        fresh_machine(kind == ADAPTER_CGA ? PC_CARD_CGA : PC_CARD_HERCULES);
        adapter_kind = kind;
        screen_layout = SCREEN_LAYOUTS[kind];
        // The fill makes the memory dirty, or a clear that did nothing would pass. It is logged
        // like the program's own fills, hence the log is cleared after it.
        pc_fill(screen_layout.segment, 0, 0x77, screen_layout.clear_bytes);
        pc_test_log_clear();
        clear_video();
        ASSERT_EQ(pc_test_log().size(), 1u);
        const PcEvent& e = pc_test_log()[0];
        EXPECT_EQ(e.kind, PC_FILL);
        EXPECT_EQ(e.a, screen_layout.segment);
        EXPECT_EQ(e.b, 0);
        EXPECT_EQ(e.count, screen_layout.clear_bytes);
        for (uint32_t off = 0; off < screen_layout.clear_bytes; ++off)
            ASSERT_EQ(pc_peek(screen_layout.segment, uint16_t(off)), 0);
    }
}

TEST_F(ScreenTest, EgaClearIsFourPassesThroughTheMapMask) {
    fresh_machine(PC_CARD_VGA);
    adapter_kind = ADAPTER_EGA;
    screen_layout = SCREEN_LAYOUTS[ADAPTER_EGA];
    set_video_mode(0x10);
    // One fill reaches all four planes because the mode set has left every plane open in the map
    // mask.
    pc_fill(0xA000, 0, 0x5A, 0xFFFF); // every plane, past the screen too
    pc_test_log_clear();
    clear_video();

    // For a PC_OUT8 the number is the mask byte; for a fill it is not used. The first fill runs
    // through the mask that the mode set left, and masks 2, 4 and 8 then open planes 1 to 3 one at
    // a time, with plane 0 opened again after each. No event selects the sequencer register, so
    // the map mask must already be the selected one.
    std::vector<std::pair<PcEventKind, uint16_t>> want = {
        {PC_FILL, 0}, {PC_OUT8, 2}, {PC_FILL, 0}, {PC_OUT8, 1}, {PC_OUT8, 4},
        {PC_FILL, 0}, {PC_OUT8, 1}, {PC_OUT8, 8}, {PC_FILL, 0}, {PC_OUT8, 1}};
    const std::vector<PcEvent>& got = pc_test_log();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].first) << i;
        if (got[i].kind == PC_OUT8) {
            EXPECT_EQ(got[i].a, 0x3C5) << i;
            EXPECT_EQ(got[i].b, want[i].second) << i;
        } else {
            EXPECT_EQ(got[i].a, 0xA000);
            // 80 bytes a row times 350 rows: the visible part of a plane.
            EXPECT_EQ(got[i].count, 28000);
        }
    }
    for (int p = 0; p < 4; ++p) {
        for (uint16_t off = 0; off < 28000; ++off) ASSERT_EQ(pc_test_plane(p, off), 0);
        EXPECT_EQ(pc_test_plane(p, 28000), 0x5A); // past the screen: left alone
    }
    // The clear ends with plane 0 open, and the copying of a picture starts with plane 0 on the
    // strength of that, without setting a mask first.
    EXPECT_EQ(pc_test_map_mask(), 1);
}

TEST_F(ScreenTest, EgaClearReliesOnTheSelectedMapMask) {
    // With another sequencer register selected, the mask bytes miss the map mask and only the
    // planes the mode set opened are touched: here every plane, four times over.
    fresh_machine(PC_CARD_VGA);
    adapter_kind = ADAPTER_EGA;
    screen_layout = SCREEN_LAYOUTS[ADAPTER_EGA];
    set_video_mode(0x10);
    // The mask bytes go to 3C5h without a register number, so they now land in register 4 and the
    // map mask keeps the 0Fh of the mode set.
    pc_outb(0x3C4, 4);
    clear_video();
    EXPECT_EQ(pc_test_map_mask(), 0x0F);
}

// ---------------------------------------------------------------- EGA palette

struct PaletteCase {
    // r, g and b run from 0 to 255; value is the 6-bit number for the palette register.
    uint8_t r, g, b, value;
};

class EgaPalette : public ScreenTest, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(EgaPalette, ColourValue) {
    const PaletteCase& c = GetParam();
    fresh_machine(PC_CARD_VGA);
    set_video_mode(0x10);
    pc_test_log_clear();
    // The register number must come out in BL and the colour in BH, so 9 is chosen to be unlike
    // any of the colour values.
    ega_set_palette(9, c.r, c.g, c.b);
    ASSERT_EQ(pc_test_log().size(), 1u);
    EXPECT_EQ(pc_test_log()[0].a, 0x1000);
    EXPECT_EQ(pc_test_log()[0].b, c.value << 8 | 9);
    EXPECT_EQ(pc_test_palette(9), c.value);
}

// Each component is divided by 85 into a level of 0 to 3. The level's high bit goes to bits 0 to 2
// (blue, green, red) and its low bit to bits 3 to 5 in the same order. For 170, 85, 0 the levels
// are 2, 1 and 0, giving 04h for red and 10h for green, together 14h. The pairs 84 and 85, 169 and
// 170, 254 and 255 stand on either side of a step.
INSTANTIATE_TEST_SUITE_P(
    Cases, EgaPalette,
    ::testing::Values(PaletteCase{0, 0, 0, 0x00}, PaletteCase{255, 255, 255, 0x3F},
                      PaletteCase{254, 254, 254, 0x07}, PaletteCase{84, 84, 84, 0x00},
                      PaletteCase{85, 85, 85, 0x38}, PaletteCase{169, 169, 169, 0x38},
                      PaletteCase{170, 0, 0, 0x04}, PaletteCase{0, 170, 0, 0x02},
                      PaletteCase{0, 0, 170, 0x01}, PaletteCase{170, 85, 0, 0x14},
                      PaletteCase{85, 255, 255, 0x3B}, PaletteCase{255, 0, 85, 0x2C}),
    [](const auto& info) { return std::to_string(info.index); });

// ---------------------------------------------------------------- showing pictures

struct CardCase {
    PcCard card;
    AdapterKind kind;
    uint16_t width, height; // of the card's screen
};

// The VGA is driven as an EGA, so its screen here is the 640 by 350 of mode 10h.
const CardCase CARDS[] = {{PC_CARD_VGA, ADAPTER_EGA, 640, 350},
                          {PC_CARD_CGA, ADAPTER_CGA, 640, 200},
                          {PC_CARD_HERCULES, ADAPTER_HERCULES, 720, 348}};

// What the card shows for colour n of a picture of `planes` planes.
uint8_t shown_colour(AdapterKind kind, uint16_t planes, uint8_t n) {
    // CGA and Hercules show plane 0 alone, so colour 2 comes out black there.
    if (kind != ADAPTER_EGA) return n & 1;
    uint8_t c = 0;
    // An EGA plane that the picture lacks gets a copy of plane 0. Colour 1 of a two-plane picture
    // therefore sets planes 0, 2 and 3 and shows as 13; colour 1 of a one-plane picture sets all
    // four and shows as 15.
    for (uint16_t p = 0; p < 4; ++p) c |= uint8_t((n >> (p < planes ? p : 0) & 1) << p);
    return c;
}

TEST_F(ScreenTest, PicturesOfOneToFourPlanesOnEachCard) {
    for (const CardCase& card : CARDS) {
        for (uint16_t planes = 1; planes <= 4; ++planes) {
            SCOPED_TRACE(::testing::Message() << "card " << int(card.card) << " planes " << planes);
            fresh_machine(card.card);
            // Colour (x / 3 + y) mod 2^planes: every colour, on rows of every bank.
            uint8_t colours = uint8_t(1 << planes);
            auto colour = [colours](int x, int y) { return uint8_t((x / 3 + y) % colours); };
            // 24 rows are enough to use both CGA banks and all four Hercules banks several times
            // over.
            make_picture(64, 24, planes, colour);
            show_image();
            ASSERT_EQ(show_active, 1);
            ASSERT_EQ(adapter_kind, card.kind);
            ASSERT_TRUE(pc_graphics_up());
            PcScreen s = pc_screen();
            ASSERT_EQ(s.width, card.width);
            ASSERT_EQ(s.height, card.height);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) {
                    // The whole screen is compared and not just the picture, so a row copied too
                    // far or into a wrong bank is noticed as well.
                    bool inside = x < 64 && y < 24;
                    uint8_t want = inside ? shown_colour(card.kind, planes, colour(x, y)) : 0;
                    ASSERT_EQ(pixel_of(s, x, y), want) << x << "," << y;
                }
        }
    }
}

TEST_F(ScreenTest, RowsLandInTheirBanks) {
    // Row r's first byte: CGA even rows at 0, odd at 8192; Hercules row r in bank r mod 4.
    struct Where {
        PcCard card;
        uint16_t segment;
        // The first byte of rows 0 to 5. On the CGA row r starts at (r mod 2) * 8192 + (r / 2) *
        // 80, so row 5 is at 8192 + 160. On the Hercules it starts at (r mod 4) * 8192 + (r / 4) *
        // 90, so row 5 is at 8192 + 90. The EGA has no banks: r * 80.
        uint16_t offsets[6];
    } cases[] = {{PC_CARD_CGA, 0xB800, {0, 8192, 80, 8192 + 80, 160, 8192 + 160}},
                 {PC_CARD_HERCULES, 0xB000, {0, 8192, 16384, 24576, 90, 8192 + 90}},
                 {PC_CARD_VGA, 0xA000, {0, 80, 160, 240, 320, 400}}};
    for (const Where& w : cases) {
        fresh_machine(w.card);
        make_picture(16, 6, 1, [](int x, int y) { return x == 0 && y >= 0 ? 1 : 0; });
        // Row y: only pixel 0 is set, so its first byte is 80h and its second 00h.
        show_image();
        for (int r = 0; r < 6; ++r) {
            // At one EGA address lie four planes, so the plane has to be named; the other two
            // cards have one byte per address.
            uint8_t first = w.card == PC_CARD_VGA ? pc_test_plane(0, w.offsets[r])
                                                  : pc_peek(w.segment, w.offsets[r]);
            EXPECT_EQ(first, 0x80) << "card " << int(w.card) << " row " << r;
        }
    }
}

TEST_F(ScreenTest, CopiesRowByRowWithThePlaneMasks) {
    fresh_machine(PC_CARD_VGA);
    make_picture(16, 3, 2, [](int, int) { return 3; });
    show_image();
    // After the mode set, the palette and the clear: plane 0 through the clear's mask, then
    // planes 1 to 3 each between its own mask and plane 0's.
    std::vector<PcEvent> tail;
    bool clear_seen = false;
    for (const PcEvent& e : pc_test_log()) {
        // The clear writes its masks as single bytes and the copying as words, so collecting just
        // PC_OUT16 and PC_MOVE after the first fill leaves the clear's own mask writes out.
        if (e.kind == PC_FILL)
            clear_seen = true;
        else if (clear_seen && (e.kind == PC_MOVE || e.kind == PC_OUT16))
            tail.push_back(e);
    }
    // Plane 0 takes three moves, one a row. Each of the other three planes takes a mask, three
    // moves and a mask, which makes five events.
    ASSERT_EQ(tail.size(), 3u + 3u * 5u);
    size_t i = 0;
    for (uint16_t p = 0; p < 4; ++p) {
        if (p > 0) {
            EXPECT_EQ(tail[i].kind, PC_OUT16);
            EXPECT_EQ(tail[i].a, 0x3C4);
            // One word sets register and value together: the low byte goes to 3C4h as the register
            // number 2, the high byte to 3C5h as the mask. Plane 3 gives 0802h.
            EXPECT_EQ(tail[i].b, ((1 << p) << 8) | 2);
            ++i;
        }
        for (uint16_t r = 0; r < 3; ++r, ++i) {
            EXPECT_EQ(tail[i].kind, PC_MOVE);
            EXPECT_EQ(tail[i].a, 0xA000);
            EXPECT_EQ(tail[i].b, r * 80);
            EXPECT_EQ(tail[i].count, 2);
        }
        if (p > 0) {
            // Plane 0 is opened again after every plane, not just at the end, so a stop between
            // two planes would leave the mask at 1.
            EXPECT_EQ(tail[i].b, 0x0102);
            ++i;
        }
    }
    EXPECT_EQ(pc_test_map_mask(), 1);
}

TEST_F(ScreenTest, LargePictureIsCutAtTheScreenEdges) {
    for (const CardCase& card : CARDS) {
        fresh_machine(card.card);
        // Larger than each of the three screens both ways. A row has 100 bytes in the store,
        // against 80 or 90 on the card.
        make_picture(800, 600, card.kind == ADAPTER_EGA ? 4 : 1,
                     [](int x, int y) { return (x * 7 + y * 3) % 16; });
        show_image();
        uint16_t row_bytes = SCREEN_LAYOUTS[card.kind].row_bytes;
        std::vector<PcEvent> moves = events_of(PC_MOVE);
        // One move for each visible row and plane: 350 * 4 = 1400 on the EGA, 200 on the CGA and
        // 348 on the Hercules. Copying all 600 rows would run past the screen's memory or into
        // another bank.
        ASSERT_EQ(moves.size(), size_t(card.height) * (card.kind == ADAPTER_EGA ? 4 : 1));
        for (const PcEvent& m : moves) ASSERT_EQ(m.count, row_bytes);
        int planes = card.kind == ADAPTER_EGA ? 4 : 1;
        for (int y : {0, 1, card.height - 1})
            for (int x : {0, 5, card.width - 1})
                EXPECT_EQ(screen_pixel(x, y), ((x * 7 + y * 3) % 16) & ((1 << planes) - 1))
                    << x << "," << y;
    }
}

TEST_F(ScreenTest, Width100ShowsThePadBitsAndNoMore) {
    fresh_machine(PC_CARD_VGA);
    make_picture(100, 10, 4, [](int, int) { return 0; }); // a black picture
    show_image();
    // 100 pixels need 13 bytes. The last byte holds pixels 96 to 99 and four bits of padding,
    // which reach the screen because whole bytes are copied.
    for (const PcEvent& m : events_of(PC_MOVE)) ASSERT_EQ(m.count, 13);
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < 10; ++y) {
            // Pixels 100 to 103 read 1 in every plane: the store keeps them set.
            EXPECT_EQ(pc_test_plane(p, uint16_t(y * 80 + 12)), 0x0F);
            for (int b = 13; b < 80; ++b) ASSERT_EQ(pc_test_plane(p, uint16_t(y * 80 + b)), 0);
        }
    for (int x = 96; x < 110; ++x) EXPECT_EQ(screen_pixel(x, 3), x >= 100 && x < 104 ? 15 : 0);
}

TEST_F(ScreenTest, SmallPictureLeavesTheRestCleared) {
    fresh_machine(PC_CARD_CGA);
    // Every pixel is lit beforehand, so whatever the show did not clear would stand out as a 1.
    pc_fill(0xB800, 0, 0xFF, 16384);
    make_picture(8, 2, 1, [](int, int) { return 1; });
    show_image();
    PcScreen s = pc_screen();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(pixel_of(s, x, y), x < 8 && y < 2 ? 1 : 0) << x << "," << y;
}

TEST_F(ScreenTest, OnePlaneOnEgaUsesRegisters0And15) {
    fresh_machine(PC_CARD_VGA);
    make_picture(16, 1, 1, [](int x, int) { return x & 1; });
    palette_clear();
    palette_set(0, 0, 0, 0);
    // A one-plane picture is copied into all four planes, so its lit pixels have colour 15 and go
    // through register 15. Loading palette entry 1 changes a register that no pixel here refers
    // to.
    palette_set(1, 255, 0, 0); // loads register 1, which this picture never shows
    show_image();
    EXPECT_EQ(pc_test_palette(1), 0x24);
    EXPECT_EQ(pc_test_palette(15), 0x3F); // the mode's white
    PcScreen s = pc_screen();
    EXPECT_EQ(s.pixels[1], 15);
    EXPECT_EQ(s.colours[15], 0xFFFFFFu);
    EXPECT_EQ(s.pixels[0], 0);
    EXPECT_EQ(s.colours[0], 0x000000u);
}

TEST_F(ScreenTest, PaletteLoadsFromTheTopDown) {
    fresh_machine(PC_CARD_VGA);
    make_picture(8, 1, 4, [](int, int) { return 0; });
    palette_clear();
    // The palette has five entries after this. 4 * 60 = 240 is also the last step of this ramp
    // that fits a byte.
    for (uint16_t i = 0; i < 5; ++i) palette_set(i, uint8_t(i * 60), 0, uint8_t(255 - i * 60));
    show_image();
    std::vector<uint16_t> registers;
    for (const PcEvent& e : events_of(PC_INT10))
        if (e.a == 0x1000) registers.push_back(e.b & 0xFF);
    // The highest entry goes first and register 0 last; registers from the count upwards are not
    // touched.
    EXPECT_EQ(registers, (std::vector<uint16_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(pc_test_palette(5), 0x05); // past the count: the mode's own colour
    EXPECT_EQ(pc_test_palette(4), 0x04); // 240, 0, 15: red at two thirds
}

TEST_F(ScreenTest, EmptyPaletteLoadsNoRegister) {
    fresh_machine(PC_CARD_VGA);
    make_picture(8, 1, 4, [](int, int) { return 0; });
    palette_clear();
    show_image();
    EXPECT_EQ(show_active, 1);
    // The loading counts down from the number of entries, so 0 is its edge: an unsigned index
    // stepped below it would wrap round to a huge one.
    for (const PcEvent& e : events_of(PC_INT10)) EXPECT_NE(e.a, 0x1000);
    static const uint8_t MODE_COLOURS[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                             0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pc_test_palette(i), MODE_COLOURS[i]) << i;
}

TEST_F(ScreenTest, NothingShownWithoutAdapterOrPicture) {
    struct {
        PcCard card;
        bool picture;
    } cases[] = {{PC_CARD_MONO_TEXT, true}, {PC_CARD_VGA, false}, {PC_CARD_CGA, false}};
    for (auto c : cases) {
        fresh_machine(c.card);
        if (c.picture) make_picture(16, 4, 1, [](int, int) { return 1; });
        // Set by hand to see it cleared: a show that gives up must not leave the mark of an
        // earlier one, or end_show would wait for keys and restore a mode that was never left.
        show_active = 1; // from a show before: cleared first thing
        show_image();
        EXPECT_EQ(show_active, 0);
        EXPECT_EQ(mode_sets(), 0);
        EXPECT_FALSE(pc_graphics_up());
        // With show_active at 0 this must return without polling a key or setting a mode.
        end_show();
        EXPECT_EQ(keyboard_script_checks(), 0u);
        EXPECT_EQ(keyboard_script_waits(), 0u);
        EXPECT_EQ(mode_sets(), 0);
        image_free();
    }
}

TEST_F(ScreenTest, NoRowBufferShowsNothingButAsksTheMode) {
    fresh_machine(PC_CARD_VGA);
    make_picture(16, 4, 1, [](int, int) { return 1; });
    // Mode 2 differs from the 3 that the card starts in, so restore_mode can be 2 only if the BIOS
    // was asked during this show.
    pc_test_bios_mode(2);
    // Makes the next allocation fail. It has to come after make_picture, which needs memory for
    // the image store itself.
    mem_fail_after(0);
    show_image();
    mem_fail_reset();
    EXPECT_EQ(show_active, 0);
    EXPECT_EQ(restore_mode, 2);
    // The buffer is obtained before the mode changes, so on failure the text screen is still up
    // and there is nothing to undo.
    EXPECT_EQ(mode_sets(), 0);
    EXPECT_EQ(pc_test_mode(), 2);
    end_show();
    EXPECT_EQ(keyboard_script_checks(), 0u);
}

// ---------------------------------------------------------------- the clock

TEST(Clock, MillisecondsFromTicks) {
    // The fraction is dropped after multiplying, not for each tick: 18 ticks give 988 ms and not
    // 18 * 54 = 972. The last two counts still belong to the BIOS day of 1573040 ticks, yet they
    // lie above 86400000 ms.
    struct {
        uint32_t ticks, ms;
    } cases[] = {
        {0, 0}, {1, 54}, {18, 988}, {1000000, 54925932}, {1573028, 86400028}, {1573039, 86400633}};
    pc_test_machine(PC_CARD_VGA);
    // Stops the clock from moving on by itself when it is read, so each result belongs to the
    // ticks just set.
    pc_test_clock_auto(0, 0);
    for (auto c : cases) {
        pc_test_clock(c.ticks);
        EXPECT_EQ(clock_ms(), c.ms) << c.ticks;
    }
}

TEST(Clock, ElapsedAcrossMidnight) {
    pc_test_machine(PC_CARD_VGA);
    pc_test_clock_auto(0, 0);
    pc_test_clock(500);
    uint32_t now = clock_ms();
    EXPECT_EQ(elapsed_ms(now), 0u);
    EXPECT_EQ(elapsed_ms(now - 1500), 1500u);
    pc_test_clock(10); // 549 ms after midnight
    // The clock now reads less than the start, so a day is added: 549 + 86400000 - 86399500 = 1049
    // ms.
    EXPECT_EQ(elapsed_ms(86399500), 549u + 500u);
    // A start read in the day's last fraction of a second, above the day's length: the sum
    // wraps around to a very large value.
    EXPECT_EQ(elapsed_ms(86400633), uint32_t(549u + 86400000u - 86400633u));
    // 549 - 633 is 84 below zero, which in 32 unsigned bits is 4294967212. Any wait that compares
    // this with its length ends at once.
    EXPECT_GT(elapsed_ms(86400633), 4000000000u);
}

// ---------------------------------------------------------------- timing and keys

struct TimingCase {
    const char* name;
    uint32_t start_ticks;
    uint32_t ticks_before_end; // the conversion's time
    std::vector<uint8_t> keys; // what the checks and the wait find, in turn
    // A check looks for a key and goes on without one; a wait stays until a key comes.
    unsigned long checks, waits;
    // 'z' is put behind the listed keys, so finding it means that all of them were used up. A 0
    // means that listed polls were left over.
    uint8_t next_key; // what the next check finds: the keys read are consumed
};
void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.name;
}

class ShowTiming : public ScreenTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ShowTiming, WaitsAndKeys) {
    const TimingCase& c = GetParam();
    fresh_machine(PC_CARD_VGA);
    make_picture(16, 4, 4, [](int x, int) { return x; });
    pc_test_clock(c.start_ticks);
    // Time passes through the polling alone, so the number of checks is an exact measure of the
    // wait and no test has to sleep.
    pc_test_clock_auto(1, 1); // every read of the clock is one tick later
    show_image();
    ASSERT_EQ(show_active, 1);
    ASSERT_EQ(pc_test_mode(), 0x10);
    // Stands for the work done between the show and its end. It comes after show_image has noted
    // the start, so it counts towards the showing time.
    pc_test_clock_step(c.ticks_before_end);
    std::vector<uint8_t> keys = c.keys;
    keys.push_back('z');
    keyboard_script(keys.data(), keys.size(), 0);
    end_show();
    EXPECT_EQ(keyboard_script_checks(), c.checks);
    EXPECT_EQ(keyboard_script_waits(), c.waits);
    EXPECT_EQ(pc_test_mode(), 3);
    EXPECT_FALSE(pc_graphics_up());
    // end_show leaves the flag set; the next show_image is what clears it.
    EXPECT_EQ(show_active, 1);
    EXPECT_EQ(dos_key_check(), c.next_key);
}

// The wait ends at the first reading of 1500 ms or more, which is 28 ticks. With 20 ticks already
// gone, ticks 21 to 27 give 7 polls and the last look makes 8; with 30 gone just that last look
// remains. A key found by any check starts the pause, and the key that the wait takes ends it
// without a further check.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowTiming,
    ::testing::Values(
        // 27 polls at ticks 1 to 27 (1482 ms); tick 28 (1537 ms) ends the wait; one more poll.
        TimingCase{
            "full_time",
            0,
            0,
            {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            28,
            0,
            'z'},
        TimingCase{"conversion_took_longer", 1000, 30, {0}, 1, 0, 'z'},
        TimingCase{"key_pauses_until_next", 1000, 0, {0, 0, 'a', 'b'}, 3, 1, 'z'},
        TimingCase{"key_typed_during_conversion", 1000, 30, {'a', 'b'}, 1, 1, 'z'},
        TimingCase{"end_of_input_pauses_and_ends", 1000, 0, {26, 26}, 1, 1, 'z'},
        TimingCase{"part_of_the_time_left", 1000, 20, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, 0, 0},
        // Across midnight the clock gives now + day - start: the 40 polls include the
        // 688 ms by which the BIOS day (1800B0h ticks) exceeds the day's milliseconds.
        TimingCase{"across_midnight", 1573015, 0, std::vector<uint8_t>(40, 0), 40, 0, 'z'},
        // Started in the day's last fraction of a second: after midnight the difference wraps
        // to a huge value and the wait ends at once.
        TimingCase{"started_above_the_day", 1573039, 0, {0}, 1, 0, 'z'}),
    [](const auto& info) { return std::string(info.param.name); });

// The death tests report the machine's state from the exit path itself.
void report_at_exit() {
    char line[64];
    int n = std::snprintf(line, sizeof line, "mode %02x waits %lu checks %lu\n", pc_test_mode(),
                          keyboard_script_waits(), keyboard_script_checks());
    // Goes straight to the descriptor, so the line is not left in a buffer when the signal ends
    // the process.
    if (write(STDERR_FILENO, line, size_t(n)) < 0) return;
}

void show_then_end_with_keys(std::vector<uint8_t> keys) {
    fresh_machine(PC_CARD_VGA);
    make_picture(16, 4, 4, [](int x, int) { return x; });
    show_image();
    keyboard_script(keys.data(), keys.size(), 0);
    // Set after show_image and before end_show, so the report is made while the process is ending
    // and gives the mode and the counts of that moment.
    host_exit_step(EXIT_STEP_SCREEN, [](ExitMoment) { report_at_exit(); });
    end_show();
    // Reached only if end_show comes back. The exit code 7 is then no death by signal, and the
    // death test fails.
    std::fprintf(stderr, "returned\n");
    std::_Exit(7);
}

// Ctrl-C ends the program as an interrupt does: by SIGINT, once the text mode is back.
TEST(ShowCtrlC, DuringTheShowEndsByInterruptAfterTheModeIsBack) {
    // In this style the child starts the test program anew and runs just this test, instead of
    // going on from a copy of the present process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The third check finds the 3, the code of Ctrl-C, before the time is up, so there is no wait.
    // Mode 03 in the line proves that the text screen was back before the process died.
    EXPECT_EXIT(show_then_end_with_keys({0, 0, 3}), ::testing::KilledBySignal(SIGINT),
                "mode 03 waits 0 checks 3");
}

TEST(ShowCtrlC, EndingThePauseEndsByInterrupt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The check takes the 'a' and starts the pause, so here it is the wait that receives the
    // Ctrl-C.
    EXPECT_EXIT(show_then_end_with_keys({'a', 3}), ::testing::KilledBySignal(SIGINT),
                "mode 03 waits 1 checks 1");
}

TEST(ShowCtrlC, AfterTheTimeIsSeenByTheLastPoll) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        fresh_machine(PC_CARD_CGA);
        make_picture(16, 4, 1, [](int x, int) { return x & 1; });
        show_image();
        // 100 ticks are about 5.5 seconds, well over the showing time, so the polling loop is
        // skipped and the look after it is the one that finds the key.
        pc_test_clock_step(100);
        uint8_t key = 3;
        keyboard_script(&key, 1, 0);
        host_exit_step(EXIT_STEP_SCREEN, [](ExitMoment) { report_at_exit(); });
        end_show();
        std::_Exit(7);
    };
    EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGINT), "mode 03 waits 0 checks 1");
}

TEST_F(ScreenTest, EachShowDetectsAnew) {
    fresh_machine(PC_CARD_VGA);
    make_picture(16, 4, 1, [](int, int) { return 1; });
    show_image();
    end_show();
    EXPECT_EQ(adapter_kind, ADAPTER_EGA);
    // adapter_kind still says EGA at this point. The second show must ask again and replace it,
    // and then use mode 6 instead of 10h.
    pc_test_ega_answer(-1); // the same machine, now without the EGA service
    show_image();
    EXPECT_EQ(adapter_kind, ADAPTER_CGA);
    EXPECT_EQ(pc_test_mode(), 6);
    end_show();
    EXPECT_EQ(pc_test_mode(), 3);
}

TEST_F(ScreenTest, HerculesShowAndBackToText) {
    fresh_machine(PC_CARD_HERCULES);
    make_picture(720, 348, 1, [](int x, int y) { return (x + y) & 1; });
    show_image();
    EXPECT_EQ(adapter_kind, ADAPTER_HERCULES);
    EXPECT_EQ(restore_mode, 2);
    EXPECT_EQ(pc_test_herc_control(), 0x0A);
    // The last pixel of the screen: row 347 is row 86 of bank 3, and its last byte lies at 24576 +
    // 86 * 90 + 89 = 32405, inside the card's 32768 bytes. 719 + 347 is even, so the pixel is
    // dark, and its left neighbour is lit.
    EXPECT_EQ(screen_pixel(719, 347), 0);
    EXPECT_EQ(screen_pixel(718, 347), 1);
    end_show();
    EXPECT_EQ(pc_test_herc_control(), 0x28);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(pc_test_crtc(i), HERC_TEXT_CRTC[i]);
    EXPECT_FALSE(pc_graphics_up());
}

TEST_F(ScreenTest, EachFileIsShownAfterItsReadAndEndedBeforeTheNext) {
    TempDir dir;
    for (auto [name, colour] : {std::pair{"A.PCX", 1}, std::pair{"B.PCX", 2}}) {
        // The colour is copied under a new name because a lambda cannot capture a structured
        // binding directly in C++17.
        make_picture(16, 4, 4, [c = colour](int, int) { return c; });
        ASSERT_EQ(write_pcx(dir.file(name).c_str()), 1);
    }
    image_free();
    // Made after the two files are written, so the log holds nothing but what the run itself does.
    fresh_machine(PC_CARD_VGA);
    std::string pattern = dir.path + "/*.PCX";
    // Without a target the run reads and shows the files and writes none.
    RunSides run{pattern.c_str(), nullptr, kind_of_name(".pcx"), nullptr};
    con_capture_begin();
    convert_all(run);
    std::string out = con_captured();
    con_capture_end();

    std::vector<uint8_t> modes;
    for (const PcEvent& e : events_of(PC_INT10))
        if ((e.a >> 8) == 0) modes.push_back(uint8_t(e.a));
    // The text mode is back before the second picture comes up: two shows without an end between
    // them would give 10h, 10h.
    EXPECT_EQ(modes, (std::vector<uint8_t>{0x10, 3, 0x10, 3}));
    EXPECT_FALSE(pc_graphics_up());
    // The planes still hold the last picture shown: colour 2.
    EXPECT_EQ(pc_test_plane(0, 0), 0x00);
    // Going back to text leaves the planes as they were. Colour 2 has just bit 1 set, so plane 1
    // is full and plane 0 empty; colour 1 from A.PCX would give the reverse.
    EXPECT_EQ(pc_test_plane(1, 0), 0xFF);
    size_t a = out.find("A.PCX read"), b = out.find("B.PCX read"), summary = out.find("2 files");
    ASSERT_NE(a, std::string::npos) << out;
    ASSERT_NE(b, std::string::npos) << out;
    EXPECT_LT(a, b);
    EXPECT_LT(b, summary);
}

} // namespace
