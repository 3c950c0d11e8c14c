// The kinds of file, one row a kind: the extension that names it, its reader and writer, and
// the check for a file of something else in the way of a target. The kind of a name is told
// from its end: the last four characters, or five for .jpeg and .webp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/read_result.h"

enum FileKind : uint16_t {
    KIND_NONE = 0,   // the name ends in none of the table's extensions
    KIND_SCREEN = 1, // no target: pictures are only shown
    KIND_BMP = 2,
    KIND_PCX = 3,
    KIND_PRINTSHOP = 4,
    KIND_READ_ONLY = 5, // a picture of today: read, never written
};

struct KindEntry {
    const char* extension; // lower case, as the paths are built with it
    FileKind kind;
    ReadResult (*read)(const char* path, Reason* why);
    int (*write)(const char* path, Reason* why); // 1 when the whole file was written; null
                                                 // for a kind that is only read
    // 1, with the reason, when a target of this kind may not be written because what is there
    // belongs to another program; null where anything under the name may be replaced.
    int (*taken)(const char* path, Reason* why);
};

// In the order in which the kinds are searched and listed.
extern const KindEntry KIND_TABLE[];
extern const size_t KIND_COUNT;

// The table's row for a name, or null when the name has no kind (KIND_NONE).
const KindEntry* kind_of_name(const char* name);
