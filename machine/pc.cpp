#include "machine/pc.h"

#include <cstring>
#include <time.h>

#include "machine/console.h"
#include "machine/presenter.h"
#include "machine/terminal.h"

namespace {

// ---- the machine's state ----

PcCard card = PC_CARD_MONO_TEXT;
bool chosen = false;  // the card is decided (by the host or by a test)
bool drawing = false; // the presenter shows this machine on the terminal
bool testing = false; // a test machine: hand clock, event log

uint16_t equipment = 0;
uint8_t mode = 3;
int ega_answer = 3; // BL after the EGA query, -1 for a BIOS without it

// VGA: four planes at A000:0 in mode 10h; a CGA-style buffer at B800:0 in modes 0 to 6.
uint8_t planes[4][65536];
uint8_t colour_buf[32768]; // the CGA's 16 KiB, or the VGA's 32 KiB at B800:0
uint8_t mono_buf[32768];   // the Hercules card's page 0, or the text card's 4 KiB
uint8_t palette[16];       // EGA palette registers: six-bit colours rgbRGB
uint8_t seq_index = 0;
uint8_t seq_regs[8];
uint8_t herc_control = 0;
uint8_t crtc_index = 0;
uint8_t crtc[18];

std::vector<uint8_t> status_script;
size_t status_pos = 0;
unsigned long status_reads = 0;

uint32_t hand_ticks = 0;
uint32_t idle_ticks = 0; // ticks the text-only card skipped (see pc_peek)
uint32_t auto_every = 0, auto_ticks = 0, auto_count = 0;

std::vector<PcEvent> events;

bool up = false;      // a graphics screen is shown
bool changed = false; // the shown screen differs from the last drawing of it

// Mode 10h and the text modes start with the sixteen EGA colours; the two-colour mode with
// black and white.
const uint8_t DEFAULT_PALETTE[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                     0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// The 6845 values that the BIOS loads for 80 x 25 monochrome text.
const uint8_t MONO_TEXT_CRTC[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06,
                                    0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
constexpr uint32_t HERCULES_GREEN = 0x40FF40; // the phosphor of a monochrome monitor
constexpr uint32_t CGA_WHITE = 0xFFFFFF;

bool mono_card() {
    return card == PC_CARD_MONO_TEXT || card == PC_CARD_HERCULES;
}

void log_event(PcEventKind kind, uint16_t a, uint16_t b, uint16_t count, uint8_t value) {
    if (testing) events.push_back(PcEvent{kind, a, b, count, value});
}

// ---- start-up ----

void reset_card(PcCard which) {
    card = which;
    equipment = mono_card() ? 0x4231 : 0x4221; // bits 4-5: 3 monochrome, 2 colour 80 x 25
    ega_answer = which == PC_CARD_VGA ? 3 : -1;
    std::memset(planes, 0, sizeof planes);
    std::memset(colour_buf, 0, sizeof colour_buf);
    std::memset(mono_buf, 0, sizeof mono_buf);
    std::memcpy(palette, DEFAULT_PALETTE, sizeof palette);
    seq_index = 2;
    std::memset(seq_regs, 0, sizeof seq_regs);
    seq_regs[2] = 0x0F;
    crtc_index = 0;
    std::memset(crtc, 0, sizeof crtc);
    std::memcpy(crtc, MONO_TEXT_CRTC, sizeof MONO_TEXT_CRTC);
    herc_control = 0x29;
    mode = mono_card() ? 7 : 3;
    status_script.clear();
    status_pos = 0;
    status_reads = 0;
}

void choose() {
    if (chosen) return;
    chosen = true;
    drawing = presenter_can_draw();
    reset_card(drawing ? PC_CARD_VGA : PC_CARD_MONO_TEXT);
}

// ---- the display's two states ----

bool graphics_now() {
    switch (card) {
    case PC_CARD_VGA:
        return mode == 6 || mode == 0x10;
    case PC_CARD_CGA:
        return mode == 6;
    case PC_CARD_HERCULES:
        return (herc_control & 0x02) != 0;
    default:
        return false;
    }
}

// While a graphics screen is up the terminal shows it, line output waits and the keyboard is
// read key by key; text mode gives all of that back.
void enter_graphics() {
    up = true;
    con_hold(1);
    term_raw_begin();
    if (drawing) presenter_begin();
    changed = true;
}

void leave_graphics() {
    up = false;
    if (drawing) presenter_end();
    term_raw_end();
    con_hold(0);
}

void display_state_changed() {
    bool now = graphics_now();
    if (now && !up)
        enter_graphics();
    else if (!now && up)
        leave_graphics();
}

void touch() {
    if (up) changed = true;
}

// ---- the clock ----

uint32_t host_ticks() {
    static time_t offset_checked = 0;
    static long local_offset = 0; // seconds east of UTC
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec - offset_checked >= 60 || now.tv_sec < offset_checked) {
        struct tm local;
        localtime_r(&now.tv_sec, &local);
        local_offset = local.tm_gmtoff;
        offset_checked = now.tv_sec;
    }
    long long day_seconds = (static_cast<long long>(now.tv_sec) + local_offset) % 86400;
    if (day_seconds < 0) day_seconds += 86400;
    uint64_t us = uint64_t(day_seconds) * 1000000u + uint64_t(now.tv_nsec / 1000);
    // The timer chip counts 1193180 Hz and the BIOS ticks every 65536 counts.
    return uint32_t(us * 1193180u / (65536ull * 1000000u));
}

uint32_t read_ticks() {
    if (!testing) return (host_ticks() + idle_ticks) % PC_TICKS_PER_DAY;
    uint32_t t = hand_ticks;
    if (auto_every && ++auto_count >= auto_every) {
        auto_count = 0;
        hand_ticks = (hand_ticks + auto_ticks) % PC_TICKS_PER_DAY;
    }
    return t;
}

// ---- memory ----

// The byte of video memory at a linear address, or null where the card has none.
uint8_t* colour_or_mono_byte(uint32_t linear) {
    if (linear >= 0xB8000 && linear < 0xC0000) {
        if (card == PC_CARD_CGA) return &colour_buf[(linear - 0xB8000) & 0x3FFF];
        if (card == PC_CARD_VGA && mode <= 6) return &colour_buf[(linear - 0xB8000) & 0x7FFF];
    } else if (linear >= 0xB0000 && linear < 0xB8000) {
        if (card == PC_CARD_HERCULES) return &mono_buf[linear - 0xB0000];
        if (card == PC_CARD_MONO_TEXT) return &mono_buf[(linear - 0xB0000) & 0x0FFF];
    }
    return nullptr;
}

bool planar(uint32_t linear) {
    return card == PC_CARD_VGA && mode >= 0x0D && linear >= 0xA0000 && linear < 0xB0000;
}

void write_byte(uint32_t linear, uint8_t value) {
    if (planar(linear)) {
        uint16_t off = uint16_t(linear - 0xA0000);
        uint8_t mask = seq_regs[2] & 0x0F;
        for (int p = 0; p < 4; ++p)
            if (mask >> p & 1) planes[p][off] = value;
        return;
    }
    if (uint8_t* b = colour_or_mono_byte(linear)) *b = value;
}

uint32_t linear_of(uint16_t segment, uint16_t offset) {
    return ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
}

// ---- BIOS video ----

void fill_text(uint8_t* buf, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        buf[i] = 0x20;     // a blank
        buf[i + 1] = 0x07; // in light grey on black
    }
}

void bios_set_mode(uint8_t al) {
    bool keep = (al & 0x80) != 0 && card == PC_CARD_VGA; // bit 7: leave the memory as it is
    uint8_t m = al & 0x7F;
    if (mono_card()) {
        // A monochrome BIOS knows one mode: 80 x 25 text. It also resets a Hercules card to text.
        mode = 7;
        fill_text(mono_buf, 4000);
        herc_control = 0x29;
        std::memcpy(crtc, MONO_TEXT_CRTC, sizeof MONO_TEXT_CRTC);
    } else if (m <= 6 || (m == 0x10 && card == PC_CARD_VGA)) {
        mode = m;
        if (m == 0x10) {
            if (!keep) std::memset(planes, 0, sizeof planes);
            std::memcpy(palette, DEFAULT_PALETTE, sizeof palette);
        } else {
            if (!keep) {
                if (m <= 3)
                    fill_text(colour_buf, sizeof colour_buf);
                else
                    std::memset(colour_buf, 0, sizeof colour_buf);
            }
            if (m <= 3)
                std::memcpy(palette, DEFAULT_PALETTE, sizeof palette);
            else {
                palette[0] = 0x00;
                for (int i = 1; i < 16; ++i) palette[i] = 0x3F;
            }
        }
        // The mode set leaves the map mask selected, with every plane open to writes.
        seq_index = 2;
        seq_regs[2] = 0x0F;
    }
    // An unknown mode changes nothing.
    display_state_changed();
    touch();
}

} // namespace

// ---- what a program calls ----

void pc_int10(PcRegs* r) {
    choose();
    log_event(PC_INT10, r->ax, r->bx, 0, 0);
    uint8_t ah = uint8_t(r->ax >> 8), al = uint8_t(r->ax);
    switch (ah) {
    case 0x00:
        bios_set_mode(al);
        break;
    case 0x0F: {
        uint8_t columns = (mode == 0 || mode == 1 || mode == 4 || mode == 5) ? 40 : 80;
        r->ax = uint16_t(columns << 8 | mode);
        r->bx &= 0x00FF; // display page 0
        break;
    }
    case 0x10:
        if (al == 0x00 && card == PC_CARD_VGA && (r->bx & 0xFF) < 16) {
            palette[r->bx & 0x0F] = uint8_t(r->bx >> 8) & 0x3F;
            touch();
        }
        break;
    case 0x12:
        if ((r->bx & 0xFF) == 0x10 && ega_answer >= 0) {
            r->bx = uint16_t(ega_answer & 0xFF); // BH 0: colour; BL: memory size
            r->cx = 0x0009;                      // no feature bits; switches of a colour monitor
        }
        break;
    default:
        break;
    }
}

uint16_t pc_int11() {
    choose();
    return equipment;
}

void pc_int1a(PcRegs* r) {
    choose();
    pc_refresh();
    if ((r->ax >> 8) != 0) return;
    uint32_t t = read_ticks();
    r->cx = uint16_t(t >> 16);
    r->dx = uint16_t(t);
    r->ax &= 0xFF00; // AL 0: midnight not passed since the last read
}

uint8_t pc_peek(uint16_t segment, uint16_t offset) {
    choose();
    uint32_t linear = linear_of(segment, offset);
    if (linear >= 0x46C && linear <= 0x46F) {
        bool skip_idle = !testing && card == PC_CARD_MONO_TEXT && linear == 0x46C;
        if (skip_idle) {
            // The text-only card has nothing to show, so a program that spins on the tick byte
            // while it watches the status port would only lose time: the machine skips that
            // idle time, as an emulator skips a guest's idle loop, and every read of the tick
            // byte finds the next tick.
            idle_ticks = (idle_ticks + 1) % PC_TICKS_PER_DAY;
        }
        uint32_t t = read_ticks();
        if (!testing && !skip_idle && linear == 0x46C) {
            // A program that watches the tick byte spins on it: give the processor away for a
            // moment each time, which changes nothing of the time it sees.
            timespec nap{0, 200000};
            nanosleep(&nap, nullptr);
        }
        return uint8_t(t >> (8 * (linear - 0x46C)));
    }
    if (linear == 0x449) return mode;
    if (planar(linear)) return planes[0][linear - 0xA0000]; // read map 0
    if (uint8_t* b = colour_or_mono_byte(linear)) return *b;
    return 0xFF;
}

uint8_t pc_inb(uint16_t port) {
    choose();
    if (port == 0x3BA) {
        ++status_reads;
        if (!status_script.empty()) {
            uint8_t v = status_script[status_pos];
            if (status_pos + 1 < status_script.size()) ++status_pos;
            return v;
        }
        if (card == PC_CARD_HERCULES) {
            // Bit 7 is clear for a few reads of every frame: the vertical retrace.
            return (status_reads - 1) % 64 < 8 ? 0x00 : 0x80;
        }
        if (card == PC_CARD_MONO_TEXT) return 0x00;
    }
    return 0xFF;
}

static void out_byte(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3C4:
        if (card == PC_CARD_VGA) seq_index = value;
        break;
    case 0x3C5:
        if (card == PC_CARD_VGA) {
            seq_regs[seq_index & 7] = value;
            touch();
        }
        break;
    case 0x3B4:
        if (mono_card()) crtc_index = value;
        break;
    case 0x3B5:
        if (mono_card() && crtc_index < sizeof crtc) {
            crtc[crtc_index] = value;
            touch();
        }
        break;
    case 0x3B8:
        if (card == PC_CARD_HERCULES) {
            herc_control = value;
            display_state_changed();
            touch();
        }
        break;
    default:
        break;
    }
}

void pc_outb(uint16_t port, uint8_t value) {
    choose();
    log_event(PC_OUT8, port, value, 0, 0);
    out_byte(port, value);
}

void pc_outw(uint16_t port, uint16_t value) {
    choose();
    log_event(PC_OUT16, port, value, 0, 0);
    out_byte(port, uint8_t(value));
    out_byte(uint16_t(port + 1), uint8_t(value >> 8));
}

void pc_fill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
    choose();
    log_event(PC_FILL, segment, offset, count, value);
    for (uint16_t i = 0; i < count; ++i)
        write_byte(linear_of(segment, uint16_t(offset + i)), value);
    touch();
}

void pc_move_to(uint16_t segment, uint16_t offset, const uint8_t* source, uint16_t count) {
    choose();
    log_event(PC_MOVE, segment, offset, count, count ? source[0] : 0);
    for (uint16_t i = 0; i < count; ++i)
        write_byte(linear_of(segment, uint16_t(offset + i)), source[i]);
    touch();
}

// ---- the presenter's side ----

int pc_graphics_up() {
    choose();
    return up;
}

static uint32_t ega_rgb(uint8_t c) {
    // Bits 0-2: blue, green, red at two thirds; bits 3-5: the same at one third.
    auto channel = [c](int primary, int secondary) {
        return uint32_t((c >> primary & 1) * 0xAA + (c >> secondary & 1) * 0x55);
    };
    return channel(2, 5) << 16 | channel(1, 4) << 8 | channel(0, 3);
}

PcScreen pc_screen() {
    choose();
    static std::vector<uint8_t> pixels;
    PcScreen s{};
    if (!up) return s;
    if (card == PC_CARD_VGA && mode == 0x10) {
        s.width = 640, s.height = 350;
        pixels.resize(size_t(s.width) * s.height);
        uint8_t* out = pixels.data();
        for (uint32_t off = 0; off < 80u * 350u; ++off) {
            uint8_t p0 = planes[0][off], p1 = planes[1][off], p2 = planes[2][off],
                    p3 = planes[3][off];
            for (int bit = 7; bit >= 0; --bit)
                *out++ = uint8_t((p0 >> bit & 1) | (p1 >> bit & 1) << 1 | (p2 >> bit & 1) << 2 |
                                 (p3 >> bit & 1) << 3);
        }
        for (int i = 0; i < 16; ++i) s.colours[i] = ega_rgb(palette[i]);
    } else if (card == PC_CARD_VGA || card == PC_CARD_CGA) {
        // 640 x 200, even rows in the bank at 0, odd rows in the bank at 8192.
        s.width = 640, s.height = 200;
        pixels.resize(size_t(s.width) * s.height);
        uint16_t wrap = card == PC_CARD_CGA ? 0x3FFF : 0x7FFF;
        uint8_t* out = pixels.data();
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t bx = 0; bx < 80; ++bx) {
                uint8_t v = colour_buf[((y & 1) * 8192 + (y >> 1) * 80 + bx) & wrap];
                for (int bit = 7; bit >= 0; --bit) *out++ = v >> bit & 1;
            }
        if (card == PC_CARD_CGA)
            s.colours[1] = CGA_WHITE;
        else
            s.colours[0] = ega_rgb(palette[0]), s.colours[1] = ega_rgb(palette[1]);
    } else {
        // Hercules graphics: the 6845 gives the geometry. A character row is R9 + 1 scan lines,
        // R1 character clocks of 16 pixels wide; scan line n of a row lies in bank n of 8 KiB.
        uint32_t clocks = crtc[1], lines = (crtc[9] & 0x1F) + 1u;
        uint32_t w = clocks * 16, h = uint32_t(crtc[6] & 0x7F) * lines;
        if (w > 1024) w = 1024;
        if (h > 1024) h = 1024;
        s.width = uint16_t(w), s.height = uint16_t(h);
        pixels.assign(size_t(w) * h, 0);
        // Display off, or page 1 (not fitted here): a dark screen.
        bool visible = (herc_control & 0x08) && !(herc_control & 0x80);
        if (visible) {
            uint8_t* out = pixels.data();
            for (uint32_t y = 0; y < h; ++y) {
                uint32_t base = ((y % lines) & 3) * 8192 + (y / lines) * clocks * 2;
                for (uint32_t bx = 0; bx < w / 8; ++bx) {
                    uint8_t v = mono_buf[(base + bx) & 0x7FFF];
                    for (int bit = 7; bit >= 0; --bit) *out++ = v >> bit & 1;
                }
            }
        }
        s.colours[1] = HERCULES_GREEN;
    }
    s.pixels = pixels.data();
    return s;
}

void pc_refresh() {
    if (!drawing || !up) return;
    if (presenter_resized()) changed = true;
    if (!changed) return;
    changed = false;
    presenter_draw();
}

// ---- test hooks ----

void pc_test_machine(PcCard which) {
    chosen = true;
    if (up) leave_graphics(); // of the machine before
    drawing = false;
    testing = true;
    reset_card(which);
    changed = false;
    hand_ticks = 0;
    auto_every = 16, auto_ticks = 1, auto_count = 0; // every wait ends unless a test says otherwise
    events.clear();
}

void pc_test_equipment(uint16_t word) {
    equipment = word;
}
void pc_test_bios_mode(uint8_t m) {
    mode = m;
    display_state_changed();
}
void pc_test_ega_answer(int bl) {
    ega_answer = bl;
}

void pc_test_status_script(const uint8_t* values, size_t n) {
    status_script.assign(values, values + n);
    status_pos = 0;
}
unsigned long pc_test_status_reads() {
    return status_reads;
}

void pc_test_clock(uint32_t ticks) {
    hand_ticks = ticks % PC_TICKS_PER_DAY;
}
void pc_test_clock_step(uint32_t ticks) {
    hand_ticks = (hand_ticks + ticks) % PC_TICKS_PER_DAY;
}
void pc_test_clock_auto(uint32_t reads, uint32_t ticks) {
    auto_every = reads;
    auto_ticks = ticks;
    auto_count = 0;
}

const std::vector<PcEvent>& pc_test_log() {
    return events;
}
void pc_test_log_clear() {
    events.clear();
}

uint8_t pc_test_mode() {
    return mode;
}
uint8_t pc_test_palette(int index) {
    return palette[index & 15];
}
uint8_t pc_test_map_mask() {
    return seq_regs[2] & 0x0F;
}
uint8_t pc_test_herc_control() {
    return herc_control;
}
uint8_t pc_test_crtc(int index) {
    return crtc[index % int(sizeof crtc)];
}
uint8_t pc_test_plane(int plane, uint16_t offset) {
    return planes[plane & 3][offset];
}
