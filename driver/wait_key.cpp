#include "driver/wait_key.h"

#include "host/process/process.h"
#include "host/terminal/keyboard.h"
#include "host/terminal/terminal.h"

constexpr uint8_t KEY_CTRL_C = 3;

uint8_t wait_key(unsigned seconds) {
    // The whole wait is one key wait to the terminal: a key typed during a pause is neither
    // echoed nor edited, and Ctrl-C comes as the key 3.
    term_raw_begin();
    uint8_t key = 0;
    // Two looks a second; a key that comes during the last pause is left for whoever reads next.
    for (unsigned look = 0; look < 2 * seconds && !key; ++look) {
        key = dos_key_check();
        if (!key) dos_pause_ms(500);
    }
    term_raw_end();
    if (key == KEY_CTRL_C) host_interrupt(keyboard_is_terminal());
    return key;
}
