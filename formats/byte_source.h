// Where a reader of pictures of today takes its bytes from, as its library asks for them: a
// block in memory, or an open file read as it goes, so that a file is never held whole.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/byte_reader.h"
#include "host/files/file.h"

struct ByteSource {
    ByteReader memory; // the bytes and how far they are taken
    HostFile* file;    // or a file, from where it is
};

inline ByteSource byte_source_memory(const uint8_t* bytes, size_t size) {
    return ByteSource{byte_reader(bytes, size), nullptr};
}
inline ByteSource byte_source_file(HostFile* file) {
    return ByteSource{byte_reader(nullptr, 0), file};
}
// Up to n bytes into `to`; fewer only at the end.
inline size_t byte_source_read(ByteSource* source, void* to, size_t n) {
    return source->file ? file_read(source->file, to, n) : byte_read(&source->memory, to, n);
}
