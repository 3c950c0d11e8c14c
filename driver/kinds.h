// The kinds of file, one row a kind: the extension that names it, its reader and writer, and
// the check for a file of something else in the way of a target. The kind of a name is told
// from its end: the last four characters, or five for .jpeg and .webp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/read_result.h"
#include "host/files/target.h"

struct KindEntry {
    const char* extension; // lower case, as the paths are built with it
    ReadResult (*read)(const char* path, Reason* why);
    // 1 when the whole file was written; null, as `build` is, for a kind that is only read.
    int (*write)(const char* path, Reason* why);
    // 1, with the reason, when a target of this kind may not be written because what is there
    // belongs to another program; null where anything under the name may be replaced.
    int (*taken)(const char* path, Reason* why);
    // A run's writer: the target's bytes in memory, for the run's queue to put in place (null:
    // the run calls `write`, which puts its file in place itself). 1, or 0 with the reason.
    int (*build)(Target* out, const char* path, Reason* why);
    // The file that goes beside a target once it is in place (a Print Shop graphic's name file):
    // its bytes and its path (`cap` bytes); null where none does.
    int (*beside)(Target* out, const char* target, char* path, size_t cap);
};

// In the order in which the kinds are searched and listed.
extern const KindEntry KIND_TABLE[];
extern const size_t KIND_COUNT;

// The table's row for a name, or null when the name has no kind.
const KindEntry* kind_of_name(const char* name);
