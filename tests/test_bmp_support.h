// What the bitmap tests share: bitmaps built from their fields, and pixels of the image store.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/read_result.h"
#include "tests/picture_fixture.h"
#include "tests/test_support.h"

// The fields of a bitmap file; make_bmp lays them out. Fields left 0 are worked out from the rest
// where the file needs them: the pixel-data offset and the file size. A header size of 12 lays
// out the core header: 16-bit width and height, no compression or colour count, 3-byte colours;
// a size from 16 to 39 the 40-byte header's fields up to that size.
struct BmpLayout {
    uint32_t width = 8, height = 1; // a height below 0 as its 32 bits: uint32_t(-6)
    uint16_t bits = 1;
    uint32_t compression = 0;
    uint32_t colours_used = 0;
    uint32_t header_size = 40;
    std::vector<Rgb> table; // written straight after the header bytes
    Bytes header_tail;      // header bytes after the 40th (a 108- or 124-byte header)
    uint32_t data_offset = 0;
    Bytes gap; // bytes between the colour table and the pixel data
    Bytes data;
    char type[2] = {'B', 'M'};
};
Bytes make_bmp(const BmpLayout& layout);

// A plain row of a 4-bit bitmap from pixel values, padded to 4 bytes.
Bytes nibble_row(const std::vector<uint8_t>& pixels);

// Reads the bitmap from a file of these bytes; the reason, when it says one, into `why`.
ReadResult read_bmp_bytes(const Bytes& file, Reason* why = nullptr);

// What a 1-bit bitmap with this colour table looks like: the darker of its first two colours for
// the store's colour 0 (black), the lighter for colour 1 (white); in the table's order when they
// are equally light or the table has fewer than two.
std::vector<Rgb> one_bit_look(const std::vector<Rgb>& table);

// The colour table of a bitmap file, as its header places it (none for 16 bits and more unless
// the header counts its colours).
std::vector<Rgb> bmp_table(const Bytes& file);

// Every pixel of the store's picture up to `width`, rows top first, as colour indices.
std::vector<std::vector<uint8_t>> store_indices(uint16_t width);

// The 16 colours as a written 4-bit bitmap's table holds them: the palette, then default_palette.
std::vector<Rgb> table_colours();

// An ASCII portable pixmap (P3), the way the external decoders wrote what they saw.
struct Pixmap {
    uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels; // rows top first
    const Rgb& at(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};
bool read_pixmap(const std::string& path, Pixmap* out);

// Where the committed fixtures live, and the BMP Suite beside the project.
std::string bmp_fixture(const std::string& name);
std::string bmpsuite_dir(); // empty when it is not there
// Another project's test bitmaps with its reference decodings, beside the project.
std::string peer_bitmaps_dir(); // empty when it is not there

// 32-bit FNV-1a, the digest of the reference rows.
uint32_t fnv1a(const uint8_t* p, size_t n);
