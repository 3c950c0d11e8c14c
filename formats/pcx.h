#pragma once
#include <cstdint>

#include "formats/read_result.h"

// The fixed 16 colours, R, G, B, that a PCX header carries past the palette's count; the bitmap
// writer uses them too.
extern const uint8_t default_palette[48];

// Both say why into `why` (when given) where the file was not read completely or not written.
ReadResult read_pcx(const char* name, Reason* why = nullptr);
int write_pcx(const char* name, Reason* why = nullptr); // 1 when the whole file was written
