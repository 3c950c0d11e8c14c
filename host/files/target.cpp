#include "host/files/target.h"

#include <cstring>

#include "host/files/file.h"

static size_t held_most = TARGET_HELD_MOST;

void target_hold_at_most(size_t bytes) {
    held_most = bytes ? bytes : TARGET_HELD_MOST;
}

void target_spill_to(Target* t, HostFile* file) {
    t->spill = file;
}

// The room a target given its file needs at most: what it holds at most, and one more piece.
static size_t room_cap(const Target* t, size_t end) {
    if (!t->spill) return SIZE_MAX;
    size_t cap = held_most + FILE_BLOCK_BYTES;
    return end > cap ? end : cap;
}

// Room for `room` bytes held; 0 when memory was refused.
static int reserve_held(Target* t, size_t room) {
    if (room <= t->room) return 1;
    Buffer bigger = buffer_alloc(room);
    if (!bigger) return 0;
    if (target_held(*t)) std::memcpy(bigger.get(), t->bytes.get(), target_held(*t));
    t->bytes = std::move(bigger);
    t->room = room;
    return 1;
}

int target_reserve(Target* t, size_t room) {
    size_t held = room > t->spilled ? room - t->spilled : 0;
    size_t cap = room_cap(t, target_held(*t));
    return reserve_held(t, held > cap ? cap : held);
}

// Writes the bytes held out to the file, once `n` more would make too many: the buffer then
// starts again at its beginning. A failure is kept, and what follows is dropped.
static void spill_before(Target* t, size_t n) {
    size_t held = target_held(*t);
    if (!t->spill || !held || held + n <= held_most) return;
    if (!t->spill_error)
        t->spill_error = file_write_at(t->spill, t->spilled, t->spilled, t->bytes.get(), held);
    t->spilled = t->size;
}

// Room for `end` bytes held in all, doubling the buffer so that a target built in small pieces
// is copied only a few times.
static int room_for(Target* t, size_t end) {
    if (end <= t->room) return 1;
    size_t room = t->room ? t->room : 4096;
    while (room < end) room *= 2;
    size_t cap = room_cap(t, end);
    return reserve_held(t, room > cap ? cap : room);
}

uint8_t* target_grow(Target* t, size_t n) {
    spill_before(t, n);
    if (!room_for(t, target_held(*t) + n)) return nullptr;
    uint8_t* at = t->bytes.get() + target_held(*t);
    t->size += n;
    return at;
}

void target_give_back(Target* t, size_t n) {
    t->size -= n;
}

int target_append(Target* t, const void* from, size_t n) {
    uint8_t* at = target_grow(t, n);
    if (!at) return 0;
    if (n) std::memcpy(at, from, n);
    return 1;
}

int target_write_at(Target* t, size_t offset, const void* from, size_t n) {
    if (offset + n > t->size) {
        size_t before = t->size;
        uint8_t* at = target_grow(t, offset + n - before); // may write the bytes held out
        if (!at) return 0;
        if (offset > before) std::memset(at, 0, offset - before);
    }
    if (offset < t->spilled) { // the part already written out goes to the file
        size_t out = t->spilled - offset < n ? t->spilled - offset : n;
        if (!t->spill_error)
            t->spill_error = file_write_at(t->spill, offset, t->spilled, from, out);
        offset += out;
        from = static_cast<const uint8_t*>(from) + out;
        n -= out;
    }
    if (n) std::memcpy(t->bytes.get() + (offset - t->spilled), from, n);
    return 1;
}
