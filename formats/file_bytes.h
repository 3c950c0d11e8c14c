// A whole source file in memory, for the readers that work on bytes: the readers of pictures of
// today hand them to their libraries so.
#pragma once
#include <cstddef>

#include "formats/reason.h"
#include "host/memory.h"

// The file's bytes and their count; an empty Buffer, with the reason, when it cannot be read.
Buffer file_bytes(const char* path, size_t* size, Reason* why);
