#include "host/process/memory.h"

#include <cstdlib>
#include <malloc.h>

static long allowed = -1; // allocations still let through; -1 means no limit
static long asked = 0;

// Pictures come and go one after another, each about as large as the last: keep the freed
// memory for the next one instead of handing it back to the system and faulting it in again.
static void keep_freed_memory() {
    static bool done = false;
    if (done) return;
    done = true;
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
}

uint8_t* mem_alloc(size_t bytes) {
    keep_freed_memory();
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
