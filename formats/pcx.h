#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/read_result.h"
#include "host/files/target.h"

// The reader works on the file's bytes in memory; the path forms read or write the file and
// hand over to the memory forms. Each says why into `why` (when given) where the picture was
// not read completely or not written.
ReadResult read_pcx(const uint8_t* bytes, size_t size, Reason* why = nullptr);
ReadResult read_pcx(const char* name, Reason* why = nullptr);
// The store's picture as the bytes of a PCX file, after what `out` holds; `name` goes into the
// header. 1 when the whole picture is there.
int write_pcx_to(Target* out, const char* name, Reason* why = nullptr);
int write_pcx(const char* name, Reason* why = nullptr); // 1 when the whole file was written
