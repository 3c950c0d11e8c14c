// The EGA sequencer, ports 3C4h (index) and 3C5h (data). Register 2, the map mask, chooses the
// planes that a write to A000:0 lands in.
#include "pc/pc_units.h"

PcSequencer pc_sequencer = {};

void pc_sequencer_reset() {
    pc_sequencer = {};
    pc_sequencer.index = 2;
    pc_sequencer.regs[2] = 0x0F;
}

void pc_sequencer_out(uint16_t port, uint8_t value) {
    if (pc_machine.card != PC_CARD_VGA) return;
    if (port == 0x3C4) {
        pc_sequencer.index = value;
    } else {
        pc_sequencer.regs[pc_sequencer.index & 7] = value;
        pc_touch();
    }
}

uint8_t pc_test_map_mask() {
    return pc_sequencer.regs[2] & 0x0F;
}
