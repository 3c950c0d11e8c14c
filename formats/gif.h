// GIF pictures (87a and 89a), read through giflib: the first frame of an animation, with its
// local or the global colour table, interlaced or not, on the picture's canvas; its transparent
// colour and the canvas around the frame are white paper. Read only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/read_result.h"

ReadResult read_gif(const uint8_t* bytes, size_t size, Reason* why);
ReadResult read_gif(const char* path, Reason* why);
