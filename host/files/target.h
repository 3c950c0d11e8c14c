// A target file's bytes, built in memory before any of them is written: a buffer that grows as
// bytes are added at its end and can be written over at an earlier offset (a header filled in
// once the places of what follows it are known). Memory comes from mem_alloc, so it may be
// refused. A target given its write file (target_spill_to) holds no more than a limit: once it
// would pass it, the bytes it holds go to that file, and only what follows stays in memory; a
// write at an offset already written out goes to the file. A write there that fails is kept in
// the target and told when the target is put in place, as the same failure then would be.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/process/memory.h"

struct HostFile;

struct Target {
    Buffer bytes;              // the bytes held: the target's bytes [spilled, size)
    size_t size = 0;           // bytes written so far
    size_t room = 0;           // bytes the buffer holds
    HostFile* spill = nullptr; // where the bytes go once too many are held, or null
    size_t spilled = 0;        // bytes at the front written to it already
    int spill_error = 0;       // the host's error of a write there that failed; later ones dropped
};

// Most bytes a target given its file holds (8 MiB): a larger one is written out as it is built.
constexpr size_t TARGET_HELD_MOST = size_t(8) << 20;
// Test hook: the most a target given its file holds from now on (0: TARGET_HELD_MOST).
void target_hold_at_most(size_t bytes);

// From now on the bytes go to `file` (a write file, written from its start) once too many are
// held.
void target_spill_to(Target* t, HostFile* file);
// How many bytes the target holds in memory, at bytes[0].
inline size_t target_held(const Target& t) {
    return t.size - t.spilled;
}

// Room for `room` bytes in all, whatever is written so far (for a target given its file, no
// more than it holds at most); 0 when memory was refused.
int target_reserve(Target* t, size_t room);
// `n` more bytes at the end, to be filled in by the caller; the address of the first, or null
// when memory was refused. Bytes grown and left unfilled at the end are given back with
// target_give_back before the next call.
uint8_t* target_grow(Target* t, size_t n);
// Drops the last `n` bytes grown.
void target_give_back(Target* t, size_t n);
// The bytes of `from` after what is written; 0 when memory was refused.
int target_append(Target* t, const void* from, size_t n);
// `n` bytes at `offset`, over what is there and past the end where they reach that far (a gap
// before them is filled with zeros); 0 when memory was refused.
int target_write_at(Target* t, size_t offset, const void* from, size_t n);
