// The state of the virtual PC, one struct a unit, each reset with `= {}` and its start-up
// values. Only pc/ sees this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/pc.h"

// The machine as a whole: which card is fitted, and what the program did to it.
struct PcMachine {
    PcCard card;
    bool chosen;  // the card is decided (by the host or by a test)
    bool testing; // a test machine: hand clock, event log
    bool up;      // the card shows a graphics screen
    uint16_t equipment;
    std::vector<PcEvent> events;
};

// The BIOS video services' state and the EGA palette registers.
struct PcVideoBios {
    uint8_t mode;
    int ega_answer;      // BL after the EGA query, -1 for a BIOS without it
    uint8_t palette[16]; // six-bit colours rgbRGB
};

// Video memory: the VGA's four planes at A000:0 in mode 10h, the colour buffer at B800:0 (the
// CGA's 16 KiB or the VGA's 32 KiB in modes 0 to 6), and the monochrome buffer at B000:0 (the
// Hercules card's page 0 or the text card's 4 KiB).
struct PcVideoMemory {
    uint8_t planes[4][65536];
    uint8_t colour_buf[32768];
    uint8_t mono_buf[32768];
};

// The EGA sequencer at 3C4h/3C5h; register 2 is the map mask.
struct PcSequencer {
    uint8_t index;
    uint8_t regs[8];
};

// The Hercules card's ports: mode control 3B8h, the 6845 at 3B4h/3B5h, status 3BAh.
struct PcHercules {
    uint8_t control;
    uint8_t crtc_index;
    uint8_t crtc[18];
    std::vector<uint8_t> status_script;
    size_t status_pos;
    unsigned long status_reads;
};

// The BIOS tick clock: the host's time of day, or a hand clock in a test machine.
struct PcClock {
    uint32_t hand_ticks;
    uint32_t idle_ticks; // ticks the text-only card skipped (see the tick byte)
    uint32_t auto_every, auto_ticks, auto_count;
};

extern PcMachine pc_machine;
extern PcVideoBios pc_bios;
extern PcVideoMemory pc_memory;
extern PcSequencer pc_sequencer;
extern PcHercules pc_hercules;
extern PcClock pc_clock;

// ---- between the units ----

void pc_choose();    // a real run's card, decided by the host at the first use of the machine
bool pc_mono_card(); // the card uses the monochrome addresses (Hercules or text only)
void pc_log(PcEventKind kind, uint16_t a, uint16_t b, uint16_t count, uint8_t value);
void pc_display_state_changed(); // a mode set or a mode-control write: tell the host
void pc_touch();                 // what the card shows changed

void pc_bios_reset();
void pc_memory_reset();
void pc_sequencer_reset();
void pc_hercules_reset();
void pc_clock_reset_for_test();
void pc_hercules_text_mode(); // the BIOS sets 80 x 25 monochrome text

uint32_t pc_read_ticks();
uint8_t pc_tick_byte(uint32_t linear);   // 0040:006Ch to 006Fh
uint8_t pc_memory_peek(uint32_t linear); // video memory; FFh where the card has none
void pc_memory_write(uint32_t linear, uint8_t value);
void pc_memory_fill_text(uint8_t* buf, size_t bytes);

uint8_t pc_hercules_status();
void pc_sequencer_out(uint16_t port, uint8_t value);
void pc_hercules_out(uint16_t port, uint8_t value);

inline uint32_t pc_linear(uint16_t segment, uint16_t offset) {
    return ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
}
