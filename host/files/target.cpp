#include "host/files/target.h"

#include <cstring>

int target_reserve(Target* t, size_t room) {
    if (room <= t->room) return 1;
    Buffer bigger = buffer_alloc(room);
    if (!bigger) return 0;
    if (t->size) std::memcpy(bigger.get(), t->bytes.get(), t->size);
    t->bytes = std::move(bigger);
    t->room = room;
    return 1;
}

// Room for `end` bytes in all, doubling the buffer so that a target built in small pieces is
// copied only a few times.
static int room_for(Target* t, size_t end) {
    if (end <= t->room) return 1;
    size_t room = t->room ? t->room : 4096;
    while (room < end) room *= 2;
    return target_reserve(t, room);
}

uint8_t* target_grow(Target* t, size_t n) {
    if (!room_for(t, t->size + n)) return nullptr;
    uint8_t* at = t->bytes.get() + t->size;
    t->size += n;
    return at;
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
        if (!target_grow(t, offset + n - t->size)) return 0;
        if (offset > before) std::memset(t->bytes.get() + before, 0, offset - before);
    }
    if (n) std::memcpy(t->bytes.get() + offset, from, n);
    return 1;
}
