// The BIOS video services (INT 10h) and the equipment word (INT 11h).
#include <cstring>

#include "pc/pc_units.h"

PcVideoBios pc_bios = {};

// Mode 10h and the text modes start with the sixteen EGA colours; the two-colour mode with
// black and white.
static const uint8_t DEFAULT_PALETTE[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                            0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

void pc_bios_reset() {
    pc_bios = {};
    pc_bios.ega_answer = pc_machine.card == PC_CARD_VGA ? 3 : -1;
    std::memcpy(pc_bios.palette, DEFAULT_PALETTE, sizeof pc_bios.palette);
    pc_bios.mode = pc_mono_card() ? 7 : 3;
}

static void set_mode(uint8_t al) {
    PcCard card = pc_machine.card;
    bool keep = (al & 0x80) != 0 && card == PC_CARD_VGA; // bit 7: leave the memory as it is
    uint8_t m = al & 0x7F;
    if (pc_mono_card()) {
        // A monochrome BIOS knows one mode: 80 x 25 text. It also resets a Hercules card to text.
        pc_bios.mode = 7;
        pc_memory_fill_text(pc_memory.mono_buf, 4000);
        pc_hercules_text_mode();
    } else if (m <= 6 || (m == 0x10 && card == PC_CARD_VGA)) {
        pc_bios.mode = m;
        if (m == 0x10) {
            if (!keep) std::memset(pc_memory.planes, 0, sizeof pc_memory.planes);
            std::memcpy(pc_bios.palette, DEFAULT_PALETTE, sizeof pc_bios.palette);
        } else {
            if (!keep) {
                if (m <= 3)
                    pc_memory_fill_text(pc_memory.colour_buf, sizeof pc_memory.colour_buf);
                else
                    std::memset(pc_memory.colour_buf, 0, sizeof pc_memory.colour_buf);
            }
            if (m <= 3) {
                std::memcpy(pc_bios.palette, DEFAULT_PALETTE, sizeof pc_bios.palette);
            } else {
                pc_bios.palette[0] = 0x00;
                for (int i = 1; i < 16; ++i) pc_bios.palette[i] = 0x3F;
            }
        }
        // The mode set leaves the map mask selected, with every plane open to writes.
        pc_sequencer_reset();
    }
    // An unknown mode changes nothing.
    pc_display_state_changed();
    pc_touch();
}

void pc_int10(PcRegs* r) {
    pc_choose();
    pc_log(PC_INT10, r->ax, r->bx, 0, 0);
    uint8_t ah = uint8_t(r->ax >> 8), al = uint8_t(r->ax);
    uint8_t mode = pc_bios.mode;
    switch (ah) {
    case 0x00:
        set_mode(al);
        break;
    case 0x0F: {
        uint8_t columns = (mode == 0 || mode == 1 || mode == 4 || mode == 5) ? 40 : 80;
        r->ax = uint16_t(columns << 8 | mode);
        r->bx &= 0x00FF; // display page 0
        break;
    }
    case 0x10:
        if (al == 0x00 && pc_machine.card == PC_CARD_VGA && (r->bx & 0xFF) < 16) {
            pc_bios.palette[r->bx & 0x0F] = uint8_t(r->bx >> 8) & 0x3F;
            pc_touch();
        }
        break;
    case 0x12:
        if ((r->bx & 0xFF) == 0x10 && pc_bios.ega_answer >= 0) {
            r->bx = uint16_t(pc_bios.ega_answer & 0xFF); // BH 0: colour; BL: memory size
            r->cx = 0x0009; // no feature bits; switches of a colour monitor
        }
        break;
    default:
        break;
    }
}

uint16_t pc_int11() {
    pc_choose();
    return pc_machine.equipment;
}

// ---- test hooks ----

void pc_test_ega_answer(int bl) {
    pc_bios.ega_answer = bl;
}
uint8_t pc_test_mode() {
    return pc_bios.mode;
}
uint8_t pc_test_palette(int index) {
    return pc_bios.palette[index & 15];
}
