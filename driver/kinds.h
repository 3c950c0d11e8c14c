// The kinds of file, one row a kind: the extension that names it, its reader and writer, and
// the check for a file of something else in the way of a target. The kind of a name is told
// from its last four characters.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/read_result.h"

struct KindEntry {
    const char* extension; // lower case, as the paths are built with it
    ReadResult (*read)(const char* path, Reason* why);
    int (*write)(const char* path, Reason* why); // 1 when the whole file was written
    // 1, with the reason, when a target of this kind may not be written because what is there
    // belongs to another program; null where anything under the name may be replaced.
    int (*taken)(const char* path, Reason* why);
};

// In the order in which the kinds are searched and listed.
extern const KindEntry KIND_TABLE[];
extern const size_t KIND_COUNT;

// The table's row for a name, or null when the name has no kind.
const KindEntry* kind_of_name(const char* name);
