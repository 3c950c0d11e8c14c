// The headers of a Windows bitmap, read and checked before its colours and rows: the layout the
// header size names, and whether the form it describes is one the reader takes.
#pragma once
#include <cstdint>

#include "formats/byte_reader.h"
#include "formats/reason.h"

constexpr uint32_t BMP_FILE_HEADER_BYTES = 14;
constexpr uint32_t BMP_CORE_HEADER_BYTES = 12; // OS/2 1.x
constexpr uint32_t BMP_INFO_HEADER_BYTES = 40; // Windows 3, and the first part of every later one
constexpr uint32_t BMP_TYPE = 0x4D42;          // "BM"
constexpr uint32_t BMP_MAX_HEIGHT = 65535;

// What the later stages need of the headers, whatever their layout.
struct BmpHeader {
    uint32_t data_at;     // the pixel-data offset, from the start of the file
    uint32_t header_size; // as the file gives it
    int32_t width;        // as the header gives it (a core header's 16 bits fit)
    int32_t height;       // as the header gives it: below 0 for rows stored top row first
    uint32_t rows;        // the picture's height
    uint8_t top_down;     // rows stored top row first
    uint16_t bits;        // per pixel
    uint32_t compression; // as the header gives it (see bmp_compression_taken)
    uint32_t colours;     // entries of the colour table
    uint64_t table_at;    // where the colour table begins
    uint32_t entry_bytes; // of one table entry: blue, green, red (and 0 but after a core header)
    uint32_t masks[3];    // 16 and 32 bits: the bits of red, green and blue in a pixel
};

// Reads the file header and the information header from the start of the file's bytes and checks
// the form they describe. 1 when the reader takes it, `in` then at the colour table; 0, with the
// reason, when the file is no bitmap, ends inside its headers, or describes a bitmap that
// Quillet does not read.
int read_bmp_header(ByteReader* in, BmpHeader* h, Reason* why);

// Whether rows of the header's depth are read with its compression: plain rows of every depth,
// 4-bit run-length coding with 1 or 4 bits per pixel, 8-bit run-length coding with 8, bit fields
// with 16 or 32.
bool bmp_compression_taken(const BmpHeader& h);

// The reason for a bitmap whose compression no row can be read with: which it is, and the depths
// it is read with where it is one the reader knows.
void bmp_compression_reason(const BmpHeader& h, Reason* why);
