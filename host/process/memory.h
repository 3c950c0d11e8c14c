// Memory blocks that may be refused. Every allocation that the program lets fail goes through
// mem_alloc, so that a test can make the n-th allocation from now fail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

uint8_t* mem_alloc(size_t bytes); // null when refused; never throws
void mem_release(void* block);    // null is fine

struct MemRelease {
    void operator()(void* block) const { mem_release(block); }
};
// An owned byte buffer: released on every way out of the scope that holds it.
using Buffer = std::unique_ptr<uint8_t[], MemRelease>;
inline Buffer buffer_alloc(size_t bytes) {
    return Buffer(mem_alloc(bytes));
}

// Test hooks: let the next `successes` allocations through, refuse every one after them until
// mem_fail_reset(); mem_alloc_count() counts the allocations asked for so far.
void mem_fail_after(long successes);
void mem_fail_reset();
long mem_alloc_count();
