// The BIOS tick clock: the tick count at 0040:006Ch and INT 1Ah, 18.2 ticks a second from the
// host's time of day, or a clock that a test steps by hand.
#include "host/display/pc_host.h"
#include "pc/pc_units.h"

PcClock pc_clock = {};

void pc_clock_reset_for_test() {
    pc_clock = {};
    pc_clock.auto_every = 16; // every wait ends unless a test says otherwise
    pc_clock.auto_ticks = 1;
}

static uint32_t host_ticks() {
    // The timer chip counts 1193180 Hz and the BIOS ticks every 65536 counts.
    return uint32_t(host_day_microseconds() * 1193180u / (65536ull * 1000000u));
}

uint32_t pc_read_ticks() {
    if (!pc_machine.testing) return (host_ticks() + pc_clock.idle_ticks) % PC_TICKS_PER_DAY;
    uint32_t t = pc_clock.hand_ticks;
    if (pc_clock.auto_every && ++pc_clock.auto_count >= pc_clock.auto_every) {
        pc_clock.auto_count = 0;
        pc_clock.hand_ticks = (pc_clock.hand_ticks + pc_clock.auto_ticks) % PC_TICKS_PER_DAY;
    }
    return t;
}

uint8_t pc_tick_byte(uint32_t linear) {
    bool real = !pc_machine.testing;
    bool skip_idle = real && pc_machine.card == PC_CARD_MONO_TEXT && linear == 0x46C;
    if (skip_idle) {
        // The text-only card has nothing to show, so a program that spins on the tick byte
        // while it watches the status port would only lose time: the machine skips that idle
        // time, as an emulator skips a guest's idle loop, and every read of the tick byte finds
        // the next tick.
        pc_clock.idle_ticks = (pc_clock.idle_ticks + 1) % PC_TICKS_PER_DAY;
    }
    uint32_t t = pc_read_ticks();
    // A program that watches the tick byte spins on it: give the processor away for a moment
    // each time, which changes nothing of the time it sees.
    if (real && !skip_idle && linear == 0x46C) host_nap();
    return uint8_t(t >> (8 * (linear - 0x46C)));
}

void pc_int1a(PcRegs* r) {
    pc_choose();
    host_screen_catch_up();
    if ((r->ax >> 8) != 0) return;
    uint32_t t = pc_read_ticks();
    r->cx = uint16_t(t >> 16);
    r->dx = uint16_t(t);
    r->ax &= 0xFF00; // AL 0: midnight not passed since the last read
}

// ---- test hooks ----

void pc_test_clock(uint32_t ticks) {
    pc_clock.hand_ticks = ticks % PC_TICKS_PER_DAY;
}
void pc_test_clock_step(uint32_t ticks) {
    pc_clock.hand_ticks = (pc_clock.hand_ticks + ticks) % PC_TICKS_PER_DAY;
}
void pc_test_clock_auto(uint32_t reads, uint32_t ticks) {
    pc_clock.auto_every = reads;
    pc_clock.auto_ticks = ticks;
    pc_clock.auto_count = 0;
}
