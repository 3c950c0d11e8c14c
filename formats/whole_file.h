// The edge between the readers and the writers, which work on bytes in memory, and the files
// that the path forms name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/file_window.h"
#include "formats/reason.h"
#include "host/files/file.h"
#include "host/files/target.h"
#include "host/process/memory.h"

// The whole of the file at `path`, as it was when it was opened (one read), into `*bytes` and
// `*size`; 0, with the reason, when it cannot be opened or no memory can be had for it.
int read_whole_file(const char* path, Buffer* bytes, size_t* size, Reason* why);

// A reader's source at `path`: a file below file_read_limits().whole_below read whole into
// `*bytes`, and `*source` on it; a larger one left open in `*file`, `*source` its window. 0, with
// the reason, when it cannot be opened or no memory can be had.
int open_read_source(const char* path, File* file, Buffer* bytes, FileWindow* source, Reason* why);
// The open file of `source` read whole after all, from its start, and `*source` on those bytes.
int read_source_whole(HostFile* file, Buffer* bytes, FileWindow* source, Reason* why);

// A writer's path form: opens `path` for writing, has `build` put the target's bytes together,
// and has the file layer put them in place, waiting for it. 1 when the whole file was
// written; 0, with the reason, when the file cannot be made, `build` fails (it says why) or the
// file layer fails. The file is opened first, so that an unwritable target is told as such.
int write_target_file(const char* path, int (*build)(Target*, const char*, Reason*), Reason* why);
