#include "formats/file_window.h"

#include <cstring>

namespace {
FileReadLimits limits = {256 * 1024, 128 * 1024};
}

FileReadLimits file_read_limits() {
    return limits;
}
void file_read_limits_set(FileReadLimits l) {
    limits = l;
}

int file_window_open(FileWindow* w, HostFile* file, uint64_t size, size_t cap) {
    // Room for the readers' least: a coded row's bytes and the copies of the last ones.
    if (cap < FILE_WINDOW_LEAST) cap = FILE_WINDOW_LEAST;
    *w = FileWindow{nullptr, size, file, buffer_alloc(cap), cap, 0, 0, 0};
    return w->room != nullptr;
}

int file_window_widen(FileWindow* w, size_t cap) {
    if (w->bytes || cap <= w->cap) return 1;
    Buffer room = buffer_alloc(cap);
    if (!room) return 0;
    if (w->held) std::memcpy(room.get(), w->room.get(), w->held);
    w->room = std::move(room);
    w->cap = cap;
    return 1;
}

size_t file_window_at(FileWindow* w, uint64_t at, size_t want, const uint8_t** p) {
    uint64_t left = at < w->size ? w->size - at : 0;
    if (w->bytes) {
        *p = w->bytes + (left ? at : w->size);
        return size_t(left);
    }
    if (want > w->cap) want = w->cap;
    if (want > left) want = size_t(left);
    uint8_t* room = w->room.get();
    if (at < w->start || at > w->start + w->held) { // elsewhere: start afresh there
        w->start = at, w->held = 0;
    } else if (at + want > w->start + w->held) { // keep what is from `at` on, and read on
        size_t keep = size_t(w->start + w->held - at);
        std::memmove(room, room + (at - w->start), keep);
        w->start = at, w->held = keep;
    }
    uint64_t end = w->start + w->held;
    if (at + want > end) {
        if (w->file_at != end && !file_seek(w->file, uint32_t(end))) {
            w->size = end;
        } else {
            size_t ask =
                size_t(w->size - end < w->cap - w->held ? w->size - end : w->cap - w->held);
            // Reads that end on the stream's blocks go to the window without a copy through
            // the stream's buffer.
            size_t over = size_t((end + ask) % FILE_BLOCK_BYTES);
            if (end + ask < w->size && ask > over && end + ask - over >= at + want) ask -= over;
            size_t got = file_read(w->file, room + w->held, ask);
            w->held += got;
            w->file_at = end + got;
            if (got < ask) w->size = end + got; // the file is shorter now
        }
    }
    *p = room + (at - w->start);
    uint64_t in_room = w->start + w->held - at;
    uint64_t rest = at < w->size ? w->size - at : 0;
    return size_t(in_room < rest ? in_room : rest);
}
