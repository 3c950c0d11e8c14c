// The machine as a whole: the card fitted, the display's two states, the event log.
#include "host/display/pc_host.h"
#include "pc/pc_units.h"

// Keeps which card is fitted and whether it shows graphics, and tells the host when that state
// flips. The first pc_choose fits the card and resets the other units; later calls return at once.
// Mode and control changes pass through pc_display_state_changed before pc_touch, so a redraw
// request is judged by the new state.
PcMachine pc_machine = {};

bool pc_mono_card() {
    return pc_machine.card == PC_CARD_MONO_TEXT || pc_machine.card == PC_CARD_HERCULES;
}

void pc_log(PcEventKind kind, uint16_t a, uint16_t b, uint16_t count, uint8_t value) {
    if (pc_machine.testing) pc_machine.events.push_back(PcEvent{kind, a, b, count, value});
}

static void reset_card(PcCard which) {
    pc_machine.card = which;
    pc_machine.up = false;
    pc_machine.equipment = pc_mono_card() ? 0x4231 : 0x4221; // bits 4-5: 3 mono, 2 colour 80 x 25
    pc_memory_reset();
    pc_bios_reset();
    pc_sequencer_reset();
    pc_hercules_reset();
}

void pc_choose() {
    if (pc_machine.chosen) return;
    // Set before the host is asked, so a nested call returns at once.
    pc_machine.chosen = true;
    reset_card(card_row(host_card_for_run(pc_screen)).pc);
}

static bool graphics_now() {
    switch (pc_machine.card) {
    case PC_CARD_VGA:
        return pc_bios.mode == 6 || pc_bios.mode == 0x10;
    case PC_CARD_CGA:
        return pc_bios.mode == 6;
    case PC_CARD_HERCULES:
        // The text value 0x29 has bit 1 clear; 0x0A, for instance, has it set.
        return (pc_hercules.control & 0x02) != 0;
    default:
        return false;
    }
}

void pc_display_state_changed() {
    bool now = graphics_now();
    // Setting mode 6 twice calls host_graphics once.
    if (now == pc_machine.up) return;
    pc_machine.up = now;
    host_graphics(now);
}

void pc_touch() {
    if (pc_machine.up) host_screen_changed();
}

int pc_graphics_up() {
    pc_choose();
    return pc_machine.up;
}

// ---- test hooks ----

void pc_test_machine(PcCard which) {
    host_card_for_test(); // the machine before goes from the screen
    pc_machine = {};
    // Keeps pc_choose from replacing the test's card.
    pc_machine.chosen = true;
    pc_machine.testing = true;
    reset_card(which);
    pc_clock_reset_for_test();
}

void pc_test_equipment(uint16_t word) {
    pc_machine.equipment = word;
}

void pc_test_bios_mode(uint8_t m) {
    // Unlike a real mode set, memory and palette stay as they were.
    pc_bios.mode = m;
    pc_display_state_changed();
}

const std::vector<PcEvent>& pc_test_log() {
    return pc_machine.events;
}
void pc_test_log_clear() {
    pc_machine.events.clear();
}
