// Portable Network Graphics pictures, read through libspng: every colour type, bit depths 1 to
// 16, palettes with transparency, Adam7 interlacing. Laid over white and brought to the store's
// colours (picture_rows.h). Read only: a name ending in .png is a Print Shop graphic as a target.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/read_result.h"

// The 8 bytes that begin every such picture: 89 50 4E 47 0D 0A 1A 0A.
bool png_signature(const uint8_t* bytes, size_t size);

ReadResult read_png_bytes(const uint8_t* bytes, size_t size, Reason* why);
ReadResult read_png(const char* path, Reason* why);
