// The I/O ports, each handed to the chip that answers it; a port no chip answers reads FFh.
#include "pc/pc_units.h"

static void out_byte(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3C4:
    case 0x3C5:
        pc_sequencer_out(port, value);
        break;
    case 0x3B4:
    case 0x3B5:
    case 0x3B8:
        pc_hercules_out(port, value);
        break;
    default:
        break;
    }
}

uint8_t pc_inb(uint16_t port) {
    pc_choose();
    if (port == 0x3BA) return pc_hercules_status();
    return 0xFF;
}

void pc_outb(uint16_t port, uint8_t value) {
    pc_choose();
    pc_log(PC_OUT8, port, value, 0, 0);
    out_byte(port, value);
}

void pc_outw(uint16_t port, uint16_t value) {
    pc_choose();
    pc_log(PC_OUT16, port, value, 0, 0);
    out_byte(port, uint8_t(value));
    out_byte(uint16_t(port + 1), uint8_t(value >> 8));
}
