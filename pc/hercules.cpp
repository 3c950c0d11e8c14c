// The Hercules card's ports (and those of the text-only monochrome card): mode control 3B8h,
// the 6845 at 3B4h/3B5h, status 3BAh.
#include <cstring>

#include "pc/pc_units.h"

PcHercules pc_hercules = {};

// The 6845 values that the BIOS loads for 80 x 25 monochrome text.
static const uint8_t MONO_TEXT_CRTC[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06,
                                           0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};

void pc_hercules_text_mode() {
    pc_hercules.control = 0x29;
    std::memcpy(pc_hercules.crtc, MONO_TEXT_CRTC, sizeof MONO_TEXT_CRTC);
}

void pc_hercules_reset() {
    pc_hercules = {};
    pc_hercules_text_mode();
}

uint8_t pc_hercules_status() {
    ++pc_hercules.status_reads;
    if (!pc_hercules.status_script.empty()) {
        uint8_t v = pc_hercules.status_script[pc_hercules.status_pos];
        if (pc_hercules.status_pos + 1 < pc_hercules.status_script.size()) ++pc_hercules.status_pos;
        return v;
    }
    if (pc_machine.card == PC_CARD_HERCULES) {
        // Bit 7 is clear for a few reads of every frame: the vertical retrace.
        return (pc_hercules.status_reads - 1) % 64 < 8 ? 0x00 : 0x80;
    }
    if (pc_machine.card == PC_CARD_MONO_TEXT) return 0x00;
    return 0xFF;
}

void pc_hercules_out(uint16_t port, uint8_t value) {
    if (!pc_mono_card()) return;
    switch (port) {
    case 0x3B4:
        pc_hercules.crtc_index = value;
        break;
    case 0x3B5:
        if (pc_hercules.crtc_index < sizeof pc_hercules.crtc) {
            pc_hercules.crtc[pc_hercules.crtc_index] = value;
            pc_touch();
        }
        break;
    case 0x3B8:
        if (pc_machine.card == PC_CARD_HERCULES) {
            pc_hercules.control = value;
            pc_display_state_changed();
            pc_touch();
        }
        break;
    default:
        break;
    }
}

// ---- test hooks ----

void pc_test_status_script(const uint8_t* values, size_t n) {
    pc_hercules.status_script.assign(values, values + n);
    pc_hercules.status_pos = 0;
}
unsigned long pc_test_status_reads() {
    return pc_hercules.status_reads;
}
uint8_t pc_test_herc_control() {
    return pc_hercules.control;
}
uint8_t pc_test_crtc(int index) {
    return pc_hercules.crtc[index % int(sizeof pc_hercules.crtc)];
}
