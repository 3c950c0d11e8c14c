// Where a reader of pictures of today takes its bytes from, as its library asks for them: a
// block in memory, or an open file read as it goes, so that a file is never held whole.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/file.h"

struct ByteSource {
    const uint8_t* bytes; // memory: the bytes and how far they are taken
    size_t size, at;
    HostFile* file; // or a file, from where it is
};

inline ByteSource byte_source_memory(const uint8_t* bytes, size_t size) {
    return ByteSource{bytes, size, 0, nullptr};
}
inline ByteSource byte_source_file(HostFile* file) {
    return ByteSource{nullptr, 0, 0, file};
}
// Up to n bytes into `to`; fewer only at the end.
size_t byte_source_read(ByteSource* source, void* to, size_t n);
