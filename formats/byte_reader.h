// A file's bytes in memory, taken front to back as a stream takes them: a read past the end
// gives what is left, and a place past the end may be gone to, where every read then fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct ByteReader {
    const uint8_t* bytes;
    size_t size;
    uint64_t at; // where the next read begins; may lie past the end
};

inline ByteReader byte_reader(const uint8_t* bytes, size_t size) {
    return ByteReader{bytes, size, 0};
}
inline size_t byte_read(ByteReader* r, void* to, size_t n) {
    size_t left = r->at < r->size ? size_t(r->size - r->at) : 0;
    size_t got = n < left ? n : left;
    if (got) std::memcpy(to, r->bytes + r->at, got);
    r->at += got;
    return got;
}
inline int byte_getc(ByteReader* r) { // -1 at the end
    return r->at < r->size ? r->bytes[r->at++] : -1;
}
inline void byte_seek(ByteReader* r, uint64_t offset) {
    r->at = offset;
}
