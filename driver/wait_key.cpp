#include "driver/wait_key.h"

#include "machine/keyboard.h"
#include "machine/process.h"

uint8_t wait_key(unsigned seconds) {
    // Two looks a second; a key that comes during the last pause is left for whoever reads next.
    for (unsigned look = 0; look < 2 * seconds; ++look) {
        uint8_t key = dos_key_check();
        if (key) return key;
        dos_pause_ms(500);
    }
    return 0;
}
