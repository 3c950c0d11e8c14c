// A target file's bytes, built in memory before any of them is written: a buffer that grows as
// bytes are added at its end and can be written over at an earlier offset (a header filled in
// once the places of what follows it are known). It makes no system call: where and when the
// bytes land is the caller's affair. Memory comes from mem_alloc, so it may be refused.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/process/memory.h"

struct Target {
    Buffer bytes;    // the content, bytes[0, size)
    size_t size = 0; // bytes written so far
    size_t room = 0; // bytes the buffer holds
};

// Room for `room` bytes in all, whatever is written so far; 0 when memory was refused.
int target_reserve(Target* t, size_t room);
// `n` more bytes at the end, to be filled in by the caller; the address of the first, or null
// when memory was refused.
uint8_t* target_grow(Target* t, size_t n);
// The bytes of `from` after what is written; 0 when memory was refused.
int target_append(Target* t, const void* from, size_t n);
// `n` bytes at `offset`, over what is there and past the end where they reach that far (a gap
// before them is filled with zeros); 0 when memory was refused.
int target_write_at(Target* t, size_t offset, const void* from, size_t n);
