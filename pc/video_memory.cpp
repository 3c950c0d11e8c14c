// Video memory as the CPU sees it: which card answers at which address, the EGA planes behind
// the map mask, and the block moves and fills of REP STOSB and REP MOVSB.
#include <cstring>

#include "pc/pc_units.h"

PcVideoMemory pc_memory = {};

void pc_memory_reset() {
    std::memset(&pc_memory, 0, sizeof pc_memory);
}

void pc_memory_fill_text(uint8_t* buf, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        buf[i] = 0x20;     // a blank
        buf[i + 1] = 0x07; // in light grey on black
    }
}

// The byte of the colour or monochrome buffer at a linear address, or null where the card has
// none. The CGA's 16 KiB repeat through B800:0 to BFFF:F, the text card's 4 KiB through B000:0.
static uint8_t* colour_or_mono_byte(uint32_t linear) {
    PcCard card = pc_machine.card;
    if (linear >= 0xB8000 && linear < 0xC0000) {
        if (card == PC_CARD_CGA) return &pc_memory.colour_buf[(linear - 0xB8000) & 0x3FFF];
        if (card == PC_CARD_VGA && pc_bios.mode <= 6)
            return &pc_memory.colour_buf[(linear - 0xB8000) & 0x7FFF];
    } else if (linear >= 0xB0000 && linear < 0xB8000) {
        if (card == PC_CARD_HERCULES) return &pc_memory.mono_buf[linear - 0xB0000];
        if (card == PC_CARD_MONO_TEXT) return &pc_memory.mono_buf[(linear - 0xB0000) & 0x0FFF];
    }
    return nullptr;
}

static bool planar(uint32_t linear) {
    return pc_machine.card == PC_CARD_VGA && pc_bios.mode >= 0x0D && linear >= 0xA0000 &&
           linear < 0xB0000;
}

void pc_memory_write(uint32_t linear, uint8_t value) {
    if (planar(linear)) {
        uint16_t off = uint16_t(linear - 0xA0000);
        uint8_t mask = pc_sequencer.regs[2] & 0x0F;
        for (int p = 0; p < 4; ++p)
            if (mask >> p & 1) pc_memory.planes[p][off] = value;
        return;
    }
    if (uint8_t* b = colour_or_mono_byte(linear)) *b = value;
}

uint8_t pc_memory_peek(uint32_t linear) {
    if (planar(linear)) return pc_memory.planes[0][linear - 0xA0000]; // read map 0
    if (uint8_t* b = colour_or_mono_byte(linear)) return *b;
    return 0xFF;
}

uint8_t pc_peek(uint16_t segment, uint16_t offset) {
    pc_choose();
    uint32_t linear = pc_linear(segment, offset);
    if (linear >= 0x46C && linear <= 0x46F) return pc_tick_byte(linear);
    if (linear == 0x449) return pc_bios.mode;
    return pc_memory_peek(linear);
}

void pc_fill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
    pc_choose();
    pc_log(PC_FILL, segment, offset, count, value);
    for (uint16_t i = 0; i < count; ++i)
        pc_memory_write(pc_linear(segment, uint16_t(offset + i)), value);
    pc_touch();
}

void pc_move_to(uint16_t segment, uint16_t offset, const uint8_t* source, uint16_t count) {
    pc_choose();
    pc_log(PC_MOVE, segment, offset, count, count ? source[0] : 0);
    for (uint16_t i = 0; i < count; ++i)
        pc_memory_write(pc_linear(segment, uint16_t(offset + i)), source[i]);
    pc_touch();
}

uint8_t pc_test_plane(int plane, uint16_t offset) {
    return pc_memory.planes[plane & 3][offset];
}
