// A reader's view of its source: the file's bytes in memory, or a large file read through a
// bounded window that moves forward as the reader does, so that only a few rows of it are held.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/files/file.h"
#include "host/process/memory.h"

struct FileWindow {
    const uint8_t* bytes; // the whole file in memory, or null for a file read in pieces
    uint64_t size;        // the file's bytes, as it was when it was opened
    HostFile* file;
    Buffer room; // `cap` bytes: the file's [start, start + held)
    size_t cap;
    uint64_t start;
    size_t held;
    uint64_t file_at; // where the file's next read begins
};

inline FileWindow file_window_memory(const uint8_t* bytes, size_t size) {
    return FileWindow{bytes, size, nullptr, Buffer(), 0, 0, 0, 0};
}
constexpr size_t FILE_WINDOW_LEAST = 4096;
// A window of `cap` bytes (FILE_WINDOW_LEAST at least) on the open file of `size` bytes; 0 when no
// memory can be had.
int file_window_open(FileWindow* w, HostFile* file, uint64_t size, size_t cap);

// A window of at least `cap` bytes, holding what it held; 0 when no memory can be had.
int file_window_widen(FileWindow* w, size_t cap);

// The file's bytes from `at` on into `*p`: their count, all that is left in memory, and in a
// window at least min(want, cap, what is left) where the file holds them. A file that turns out
// shorter than it was at its open ends where its reads end (`size` follows).
size_t file_window_at(FileWindow* w, uint64_t at, size_t want, const uint8_t** p);

// A path form reads a file below `whole_below` bytes whole (one read: most clip art), a larger one
// through a window of `window` bytes (more where a row needs it): 256 KiB and 128 KiB, which
// takes few enough reads to cost no time. Tests make both small, to read every file in pieces.
struct FileReadLimits {
    size_t whole_below;
    size_t window;
};
FileReadLimits file_read_limits();
void file_read_limits_set(FileReadLimits limits); // for tests
