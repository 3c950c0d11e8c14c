#pragma once
#include <cstdint>

// Waits up to `seconds` for a key: the key's code, or 0 when none came. Ctrl-C ends the run as
// an interrupt does.
uint8_t wait_key(unsigned seconds);
