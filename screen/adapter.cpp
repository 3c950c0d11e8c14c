#include "screen/adapter.h"

#include "pc/pc.h"

const ScreenLayout SCREEN_LAYOUTS[4] = {
    {0, 0, 0, 0, 0},             // ADAPTER_NONE
    {0xB800, 16384, 80, 200, 1}, // ADAPTER_CGA, mode 6
    {0xB000, 32768, 90, 348, 2}, // ADAPTER_HERCULES, mode 6 and the card's own registers
    {0xA000, 28000, 80, 350, 0}, // ADAPTER_EGA, mode 10h
};

AdapterKind adapter_kind = ADAPTER_NONE;
ScreenLayout screen_layout = {0, 0, 0, 0, 0};

const uint8_t HERC_TEXT_CRTC[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06,
                                    0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
const uint8_t HERC_GRAPHICS_CRTC[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02,
                                        0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
const uint8_t EGA_LEVEL_BITS[4] = {0x00, 0x08, 0x01, 0x09};

// Ports of the cards.
constexpr uint16_t HERC_CONTROL = 0x3B8; // bit 1 graphics, 3 display on, 5 blink, 7 page
constexpr uint16_t CRTC_INDEX = 0x3B4;
constexpr uint16_t CRTC_DATA = 0x3B5;
constexpr uint16_t MONO_STATUS = 0x3BA; // bit 7 follows the vertical retrace on a Hercules card
constexpr uint16_t SEQ_DATA = 0x3C5;    // with the map mask selected: bit n opens plane n

void int10_call(BiosRegs* regs) {
    PcRegs r{regs->ax, regs->bx, regs->cx, regs->dx, regs->si, regs->di, regs->ds, regs->es};
    pc_int10(&r);
    *regs = BiosRegs{r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.ds, r.es};
}

void detect_adapter() {
    if ((pc_int11() >> 4 & 3) == 3) {
        // Monochrome: a Hercules card shows itself by its retrace bit, which a plain
        // monochrome card never sets. Watch it across two changes of the tick count.
        uint8_t reference = pc_peek(0x0040, 0x006C);
        for (int change = 0; change < 2; ++change) {
            uint8_t tick;
            while ((tick = pc_peek(0x0040, 0x006C)) == reference) {
                if (pc_inb(MONO_STATUS) & 0x80) {
                    adapter_kind = ADAPTER_HERCULES;
                    return;
                }
            }
            reference = tick;
        }
        return;
    }
    adapter_kind = ADAPTER_CGA;
    BiosRegs regs{};
    regs.ax = 0x1200; // EGA information; a BIOS without it leaves BL at 10h
    regs.bx = 0x1010;
    int10_call(&regs);
    if ((regs.bx & 0xFF) != 0x10) adapter_kind = ADAPTER_EGA;
}

uint16_t mode_to_restore() {
    if (adapter_kind == ADAPTER_HERCULES) return 2;
    BiosRegs regs{};
    regs.ax = 0x0F00;
    int10_call(&regs);
    uint16_t mode = regs.ax & 0xFF;
    return mode <= 6 ? mode : 6;
}

void set_video_mode(uint16_t mode) {
    BiosRegs regs{};
    regs.ax = mode & 0xFF; // AH 0: set mode
    int10_call(&regs);
    if (adapter_kind != ADAPTER_HERCULES) return;

    bool text = mode < 4;
    uint8_t control = text ? 0x20 : 0x02; // display off while the card is reprogrammed
    pc_outb(HERC_CONTROL, control);
    const uint8_t* crtc = text ? HERC_TEXT_CRTC : HERC_GRAPHICS_CRTC;
    for (uint8_t i = 0; i < 12; ++i) {
        pc_outb(CRTC_INDEX, i);
        pc_outb(CRTC_DATA, crtc[i]);
    }
    clear_video();
    pc_outb(HERC_CONTROL, uint8_t(control + 8)); // display on, page 0
}

void clear_video() {
    int passes = adapter_kind == ADAPTER_EGA ? 4 : 1;
    for (int i = 0; i < passes; ++i) {
        // Pass 0 goes through the map mask as the mode set left it (every plane on the EGA).
        if (i > 0) pc_outb(SEQ_DATA, uint8_t(1 << i));
        pc_fill(screen_layout.segment, 0, 0, screen_layout.clear_bytes);
        if (i > 0) pc_outb(SEQ_DATA, 1); // plane 0 only
    }
}

void ega_set_palette(uint16_t index, uint16_t r, uint16_t g, uint16_t b) {
    // Levels 0 to 3: 0-84, 85-169, 170-254, and 255 alone.
    uint8_t colour = uint8_t(EGA_LEVEL_BITS[(r / 85) & 3] << 2 | EGA_LEVEL_BITS[(g / 85) & 3] << 1 |
                             EGA_LEVEL_BITS[(b / 85) & 3]);
    BiosRegs regs{};
    regs.ax = 0x1000;
    regs.bx = uint16_t(colour << 8 | (index & 0xFF));
    int10_call(&regs);
}
