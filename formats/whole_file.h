// The edge between the readers and the writers, which work on bytes in memory, and the files
// that the path forms name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/reason.h"
#include "host/files/file.h"
#include "host/process/memory.h"
#include "host/files/target.h"

// The whole of the file at `path`, as it was when it was opened (one read), into `*bytes` and
// `*size`; 0, with the reason, when it cannot be opened or no memory can be had for it.
int read_whole_file(const char* path, Buffer* bytes, size_t* size, Reason* why);

// A writer's path form: opens `path` for writing, has `build` put the target's bytes together,
// and has the file layer put them in place, waiting for it. 1 when the whole file was
// written; 0, with the reason, when the file cannot be made, `build` fails (it says why) or the
// file layer fails. The file is opened first, so that an unwritable target is told as such.
int write_target_file(const char* path, int (*build)(Target*, const char*, Reason*), Reason* why);
