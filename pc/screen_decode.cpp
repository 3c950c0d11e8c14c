// The screen each card shows, decoded from its memory and registers the way its monitor shows
// it (not from the program's idea of the layout).
#include <vector>

#include "pc/pc_units.h"

constexpr uint32_t HERCULES_GREEN = 0x40FF40; // the phosphor of a monochrome monitor
constexpr uint32_t CGA_WHITE = 0xFFFFFF;

static uint32_t ega_rgb(uint8_t c) {
    // Bits 0-2: blue, green, red at two thirds; bits 3-5: the same at one third.
    auto channel = [c](int primary, int secondary) {
        return uint32_t((c >> primary & 1) * 0xAA + (c >> secondary & 1) * 0x55);
    };
    return channel(2, 5) << 16 | channel(1, 4) << 8 | channel(0, 3);
}

// Mode 10h: 640 x 350, four planes, the palette registers give each colour number its colour.
static void decode_ega(PcScreen* s, std::vector<uint8_t>* pixels) {
    s->width = 640, s->height = 350;
    pixels->resize(size_t(s->width) * s->height);
    uint8_t* out = pixels->data();
    for (uint32_t off = 0; off < 80u * 350u; ++off) {
        uint8_t p0 = pc_memory.planes[0][off], p1 = pc_memory.planes[1][off],
                p2 = pc_memory.planes[2][off], p3 = pc_memory.planes[3][off];
        for (int bit = 7; bit >= 0; --bit)
            *out++ = uint8_t((p0 >> bit & 1) | (p1 >> bit & 1) << 1 | (p2 >> bit & 1) << 2 |
                             (p3 >> bit & 1) << 3);
    }
    for (int i = 0; i < 16; ++i) s->colours[i] = ega_rgb(pc_bios.palette[i]);
    s->colour_count = 16;
}

// Mode 6: 640 x 200, even rows in the bank at 0, odd rows in the bank at 8192.
static void decode_two_colour(PcScreen* s, std::vector<uint8_t>* pixels) {
    PcCard card = pc_machine.card;
    s->width = 640, s->height = 200;
    pixels->resize(size_t(s->width) * s->height);
    uint16_t wrap = card == PC_CARD_CGA ? 0x3FFF : 0x7FFF;
    uint8_t* out = pixels->data();
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t bx = 0; bx < 80; ++bx) {
            uint8_t v = pc_memory.colour_buf[((y & 1) * 8192 + (y >> 1) * 80 + bx) & wrap];
            for (int bit = 7; bit >= 0; --bit) *out++ = v >> bit & 1;
        }
    s->colour_count = 2;
    if (card == PC_CARD_CGA) {
        s->colours[1] = CGA_WHITE;
    } else {
        s->colours[0] = ega_rgb(pc_bios.palette[0]);
        s->colours[1] = ega_rgb(pc_bios.palette[1]);
    }
}

// Hercules graphics: the 6845 gives the geometry. A character row is R9 + 1 scan lines, R1
// character clocks of 16 pixels wide; scan line n of a row lies in bank n of 8 KiB.
static void decode_hercules(PcScreen* s, std::vector<uint8_t>* pixels) {
    const uint8_t* crtc = pc_hercules.crtc;
    uint32_t clocks = crtc[1], lines = (crtc[9] & 0x1F) + 1u;
    uint32_t w = clocks * 16, h = uint32_t(crtc[6] & 0x7F) * lines;
    if (w > 1024) w = 1024;
    if (h > 1024) h = 1024;
    s->width = uint16_t(w), s->height = uint16_t(h);
    pixels->assign(size_t(w) * h, 0);
    // Display off, or page 1 (not fitted here): a dark screen.
    uint8_t control = pc_hercules.control;
    bool visible = (control & 0x08) && !(control & 0x80);
    if (visible) {
        uint8_t* out = pixels->data();
        for (uint32_t y = 0; y < h; ++y) {
            uint32_t base = ((y % lines) & 3) * 8192 + (y / lines) * clocks * 2;
            for (uint32_t bx = 0; bx < w / 8; ++bx) {
                uint8_t v = pc_memory.mono_buf[(base + bx) & 0x7FFF];
                for (int bit = 7; bit >= 0; --bit) *out++ = v >> bit & 1;
            }
        }
    }
    s->colours[1] = HERCULES_GREEN;
    s->colour_count = 2;
}

PcScreen pc_screen() {
    pc_choose();
    static std::vector<uint8_t> pixels;
    PcScreen s{};
    if (!pc_machine.up) return s;
    PcCard card = pc_machine.card;
    if (card == PC_CARD_VGA && pc_bios.mode == 0x10)
        decode_ega(&s, &pixels);
    else if (card == PC_CARD_VGA || card == PC_CARD_CGA)
        decode_two_colour(&s, &pixels);
    else
        decode_hercules(&s, &pixels);
    s.pixels = pixels.data();
    return s;
}
