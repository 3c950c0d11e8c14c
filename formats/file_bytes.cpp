/*
 * Measures the opened file, allocates once for that length and fills the buffer in a single read;
 * the count stays 0 on each early return.
 */
#include "formats/file_bytes.h"

#include "host/file.h"

Buffer file_bytes(const char* path, size_t* size, Reason* why) {
    *size = 0;
    File f = file_open(path, "rb");
    if (!f) {
        reason_from_file(why);
        return Buffer();
    }
    int64_t n = file_size(f.get());
    // A file of exactly 2147483648 bytes still passes; one byte more is refused before anything is
    // allocated.
    if (n < 0 || uint64_t(n) > (uint64_t(1) << 31)) {
        reason_set(why, "the file is larger than 2 GiB");
        return Buffer();
    }
    Buffer bytes = buffer_alloc(size_t(n) + 1); // + 1: an empty file has a buffer too
    if (!bytes) {
        reason_set(why, "not enough memory for the file's %lu bytes", (unsigned long)n);
        return Buffer();
    }
    *size = file_read(f.get(), bytes.get(), size_t(n));
    return bytes;
}
