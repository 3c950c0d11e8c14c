#include "machine/memory.h"

#include <cstdlib>

static long allowed = -1; // allocations still let through; -1 means no limit
static long asked = 0;

uint8_t* mem_alloc(size_t bytes) {
    ++asked;
    if (allowed == 0) return nullptr;
    if (allowed > 0) --allowed;
    // malloc(0) may answer null; a zero-length request still gets a block.
    return static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
}

void mem_release(void* block) {
    std::free(block);
}

void mem_fail_after(long successes) {
    allowed = successes < 0 ? 0 : successes;
}
void mem_fail_reset() {
    allowed = -1;
}
long mem_alloc_count() {
    return asked;
}
