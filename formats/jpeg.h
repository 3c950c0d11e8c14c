// JPEG pictures, read through libjpeg-turbo: baseline and progressive, greyscale and colour,
// turned upright as their EXIF orientation says (the way viewers show a photograph). CMYK
// pictures are refused. Read only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/read_result.h"

ReadResult read_jpeg(const uint8_t* bytes, size_t size, Reason* why);
ReadResult read_jpeg(const char* path, Reason* why);

// The EXIF orientation (1 to 8) in an APP1 marker's data ("Exif\0\0" and a TIFF header), 1
// where it gives none.
int exif_orientation(const uint8_t* data, size_t size);

// The most memory the library may take for one picture (a progressive picture's coefficients
// are held whole); the fuzz target lowers it to its own limit.
void jpeg_memory_limit_set(size_t bytes);
