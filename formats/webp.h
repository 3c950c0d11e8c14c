// WebP pictures, read through libwebp: lossy and lossless, with or without transparency, the
// first frame of an animation on the picture's canvas (white around it). Read only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/read_result.h"

ReadResult read_webp(const uint8_t* bytes, size_t size, Reason* why);
ReadResult read_webp(const char* path, Reason* why);

// The library decodes a frame whole, 3 bytes a pixel (4 with transparency): the most that may
// take. The fuzz target
// lowers it to its own limit.
void webp_memory_limit_set(size_t bytes);
