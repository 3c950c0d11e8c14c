// New Print Shop graphics (".png" and ".cng"; nothing to do with Portable Network Graphics):
// one picture as one-bit bitmaps of up to three fixed sizes, a monochrome part and, for a
// four-plane picture, a colour part with planes 1 to 3 of every size.
#pragma once
#include <cstdint>

#include <cstddef>

#include "formats/byte_reader.h"
#include "formats/read_result.h"
#include "host/files/file.h"

// The first 10 bytes of a graphic, little-endian.
struct PrintShopHeader {
    uint8_t byte0;          // 0
    uint8_t byte1;          // written 0, never read
    uint8_t has_colour;     // together with a nonzero colour_offset: a colour graphic
    uint8_t size_mask;      // bit k - 1 for each size k present
    uint32_t colour_offset; // file offset of the colour table; 0 in a monochrome graphic
    uint16_t small_count;   // size-1 bitmaps after the header
};
constexpr uint32_t PRINTSHOP_HEADER_BYTES = 10;

// READ_COMPLETE, or READ_FAILED: a graphic is read whole or not at all. The reader works on the
// file's bytes in memory; the path form reads the file and hands its bytes over.
ReadResult read_printshop(const uint8_t* bytes, size_t size, Reason* why = nullptr);
ReadResult read_printshop(const char* path, Reason* why = nullptr);
// 1 when the graphic was written; its name file is made beside it where it can be.
// Both say why into `why` (when given) where the graphic was not read or not written. A graphic
// written without its name file gives 1 and a reason about the name file (why->file).
int write_printshop(const char* path, Reason* why = nullptr);
// The graphic's bytes, after what `out` holds (`name` is not looked at), and the name file's
// bytes beside the graphic `graphic`, with its path into `name_path` (`cap` bytes: the graphic's
// length and 1). 1, or 0 with the reason (none for the name file) when memory was refused.
int write_printshop_to(Target* out, const char* name, Reason* why = nullptr);
int printshop_name_file_to(Target* out, const char* graphic, char* name_path, size_t cap);

// 1, with the reason, when writing the graphic `path` would replace a file that is not an
// earlier graphic and its name file: a Portable Network Graphics picture under the graphic's
// name, or anything but a 16-byte file under its name file's (a netpbm picture, say).
int printshop_target_taken(const char* path, Reason* why);

// One bitmap of size 1..3 at the reader's place (size 1 raw, sizes 2 and 3 packed), into the
// store's polarity. 1 when read, 0 when the data is short or does not decode to the bitmap.
int read_size_bitmap(ByteReader* in, int size, uint8_t* buffer, Reason* why = nullptr);
// One bitmap (in the file's polarity) as the graphic holds it: 572, 2392 or 9568 bytes written
// after the length word of sizes 2 and 3; 0 when a write did not complete.
uint32_t write_size_bitmap(int size, const uint8_t* bitmap, Target* out);
