/*
 * Serves a read from the open file if there is one, else from what memory has left.
 */
#include "formats/byte_source.h"

#include <cstring>

size_t byte_source_read(ByteSource* source, void* to, size_t n) {
    if (source->file) return file_read(source->file, to, n);
    size_t left = source->size - source->at, take = n < left ? n : left;
    if (take) std::memcpy(to, source->bytes + source->at, take);
    source->at += take;
    return take;
}
