// Portable Network Graphics pictures, read through libspng: every colour type, bit depths 1 to
// 16, palettes with transparency, Adam7 interlacing. Laid over white and brought to the store's
// colours (picture_rows.h). Read only: a name ending in .png is a Print Shop graphic as a target.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/read_result.h"

// The 8 bytes that begin every such picture: 89 50 4E 47 0D 0A 1A 0A.
bool png_signature(const uint8_t* bytes, size_t size);

ReadResult read_png(const uint8_t* bytes, size_t size, Reason* why);
ReadResult read_png(const char* path, Reason* why);

// An interlaced picture is decoded whole first, 4 or 8 bytes a pixel: the most that may take.
// The fuzz target lowers it to its own limit.
void png_memory_limit_set(size_t bytes);
// For the fuzz target: the chunks' checksums and the compressed data's are not checked, so that
// changed bytes reach the decoder instead of stopping at a checksum.
void png_checksums_ignored_set(bool ignored);
