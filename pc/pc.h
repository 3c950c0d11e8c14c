// The virtual PC under the screen preview: one display card with its BIOS video services, its
// ports and its video memory, the BIOS equipment word and the BIOS tick clock.
//
// The card is one of four. A VGA answers the EGA query and keeps four 64 KiB planes at A000:0
// (mode 10h) beside a CGA-style buffer at B800:0 (modes 0 to 6); a CGA has 16 KiB at B800:0; a
// Hercules card has 32 KiB, page 0, at B000:0, its own mode-control port 3B8h, a 6845 at
// 3B4h/3B5h and a status port 3BAh whose bit 7 changes with the vertical retrace; the text-only
// monochrome card has 4 KiB at B000:0 and a status bit 7 that never comes on. Memory a card lacks
// takes no writes and reads as FFh, and so does a port it lacks.
//
// For a real run the host chooses the card (host/display/pc_host.h, the one way the machine reaches the
// host): the one the user asked for, else a VGA on a terminal where colour may be used, a
// Hercules card on one where it may not, and the text-only card without a terminal. Tests build
// any card and drive the clock by hand.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/display/pc_host.h"

// The card is a PcCard of host/cards.h, whose table gives the card that stands for each card a
// user may choose.

struct PcRegs {
    uint16_t ax, bx, cx, dx, si, di, ds, es;
};

// ---- what a program calls ----

void pc_int10(PcRegs* regs); // BIOS video: AH 00h set mode, 0Fh current mode, 12h/BL 10h EGA
                             // information, AX 1000h set one palette register
uint16_t pc_int11();         // BIOS equipment word
void pc_int1a(PcRegs* regs); // BIOS time of day, AH 00h: CX:DX ticks since midnight

uint8_t pc_peek(uint16_t segment, uint16_t offset); // the tick count at 0040:006Ch, video memory
uint8_t pc_inb(uint16_t port);
void pc_outb(uint16_t port, uint8_t value);
void pc_outw(uint16_t port, uint16_t value); // low byte to port, high byte to port + 1

// Block fill and block move into video memory, as REP STOSB and REP MOVSB would do them: the
// offset wraps within the segment, and writes to EGA planes go through the map mask.
void pc_fill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count);
void pc_move_to(uint16_t segment, uint16_t offset, const uint8_t* source, uint16_t count);

// ---- what the card shows ----

int pc_graphics_up(); // the card shows a graphics screen

// The screen the card shows, decoded from its memory and registers: one colour number a
// pixel, row after row, and the colour of each number as 0xRRGGBB. Empty (0 x 0) in text mode.
using PcScreen = HostScreen;
PcScreen pc_screen();

// ---- test hooks ----

// A new machine with the card at its start-up state (mode 3, or 7 on a monochrome card), the
// clock at 0 ticks going on by one tick every 16 reads (so that every wait ends), the event log
// on, and no terminal drawn.
void pc_test_machine(PcCard card);

void pc_test_equipment(uint16_t word);
void pc_test_bios_mode(uint8_t mode); // what the BIOS reports as the current mode from now on
void pc_test_ega_answer(int bl);      // BL after the EGA query; -1: the BIOS lacks the service
// Values that port 3BAh gives, one a read; the last repeats once the list is used up.
void pc_test_status_script(const uint8_t* values, size_t n);
unsigned long pc_test_status_reads();

// The tick count: set it, step it, or let every `reads`-th read of it (the tick byte or
// INT 1Ah) advance it by `ticks`. It wraps to 0 at the BIOS's day length, 1800B0h ticks.
constexpr uint32_t PC_TICKS_PER_DAY = 0x1800B0;
void pc_test_clock(uint32_t ticks);
void pc_test_clock_step(uint32_t ticks);
void pc_test_clock_auto(uint32_t reads, uint32_t ticks);

// What the program did to the hardware, in order.
enum PcEventKind : uint8_t { PC_OUT8, PC_OUT16, PC_FILL, PC_MOVE, PC_INT10 };
struct PcEvent {
    PcEventKind kind;
    uint16_t a;     // OUT: port; FILL, MOVE: segment; INT10: AX
    uint16_t b;     // OUT: value; FILL, MOVE: offset; INT10: BX
    uint16_t count; // FILL, MOVE: bytes
    uint8_t value;  // FILL: the byte; MOVE: the first byte moved
};
const std::vector<PcEvent>& pc_test_log();
void pc_test_log_clear();

// The card's state, read back.
uint8_t pc_test_mode();
uint8_t pc_test_palette(int index);                // EGA palette register
uint8_t pc_test_map_mask();                        // sequencer register 2
uint8_t pc_test_herc_control();                    // last value of port 3B8h
uint8_t pc_test_crtc(int index);                   // 6845 register (Hercules)
uint8_t pc_test_plane(int plane, uint16_t offset); // EGA plane byte at A000:offset
