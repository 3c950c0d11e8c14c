#include "host/display/pc_host.h"

#include <time.h>

#include "host/display/display_choice.h"
#include "host/display/presenter.h"
#include "host/display/terminal_look.h"
#include "host/terminal/console.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_input.h"

namespace {

struct HostDisplay {
    bool drawing; // the terminal shows the card's screens
    bool up;      // a graphics screen is shown
    bool changed; // the shown screen differs from the last drawing of it
    HostScreenSource source;
};
HostDisplay display = {};

} // namespace

HostCard host_card_for_run(HostScreenSource source) {
    input_when_woken(host_screen_catch_up); // a wait woken by a resize or a stop draws again
    display = {};
    display.source = source;
    TerminalLook look = terminal_look();
    HostCard card = card_for_look(display_choice(), look);
    display.drawing = card != HOST_CARD_NONE;
    if (display.drawing) presenter_look(look);
    return card;
}

void host_card_for_test() {
    input_when_woken(host_screen_catch_up);
    if (display.up) host_graphics(0); // of the machine before
    display = {};
}

// While a graphics screen is up the terminal shows it, line output waits and the keyboard is
// read key by key; text mode gives all of that back.
void host_graphics(int on) {
    if (on && !display.up) {
        display.up = true;
        con_hold(1);
        term_raw_begin();
        if (display.drawing) presenter_begin();
        display.changed = true;
    } else if (!on && display.up) {
        display.up = false;
        if (display.drawing) presenter_end();
        term_raw_end();
        con_hold(0);
    }
}

void host_screen_changed() {
    if (display.up) display.changed = true;
}

void host_screen_catch_up() {
    if (!display.drawing || !display.up) return;
    if (presenter_resized()) display.changed = true;
    if (!display.changed) return;
    display.changed = false;
    presenter_draw(display.source());
}

uint64_t host_day_microseconds() {
    static time_t offset_checked = 0;
    static long local_offset = 0; // seconds east of UTC
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec - offset_checked >= 60 || now.tv_sec < offset_checked) {
        struct tm local;
        localtime_r(&now.tv_sec, &local);
        local_offset = local.tm_gmtoff;
        offset_checked = now.tv_sec;
    }
    long long day_seconds = (static_cast<long long>(now.tv_sec) + local_offset) % 86400;
    if (day_seconds < 0) day_seconds += 86400;
    return uint64_t(day_seconds) * 1000000u + uint64_t(now.tv_nsec / 1000);
}

void host_nap() {
    timespec nap{0, 200000};
    nanosleep(&nap, nullptr);
}
