// A small decoder of Portable Network Graphics files, for the reference pictures that other
// projects keep beside their test bitmaps and for the pictures the program sends to a terminal:
// non-interlaced, of every colour type and depth (16-bit channels rounded to 8 bits), with the
// clear colour of a tRNS chunk and the inflate of their compressed data. It is strict where
// decoders that terminals use are: IHDR first, every chunk's CRC right, the palette before the
// data, IEND at the end.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Rgba = std::array<uint8_t, 4>;

struct PngPicture {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colour_type = 0; // as IHDR gives them
    std::vector<Rgba> pixels;           // rows top first
    const Rgba& at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Decodes the file at `path`; false (with `error` saying why) for a file it cannot read.
bool read_png(const std::string& path, PngPicture* out, std::string* error);
// The same for a file's bytes in memory.
bool read_png_bytes(const uint8_t* data, size_t size, PngPicture* out, std::string* error);

// The zlib stream's data, inflated; false when the stream is damaged.
bool png_inflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out);
