// Windows bitmaps: read of 1, 4, 8, 16, 24 or 32 bits per pixel, plain, run-length coded or in
// bit fields; written plain, of 1 or 4 bits per pixel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/file_window.h"
#include "formats/read_result.h"
#include "host/files/target.h"

// The reader works on the file's bytes in memory; the path forms read or write the file and
// hand over to the memory forms. Each says why into `why` (when given) where the picture was
// not read completely or not written.
ReadResult read_bmp(const uint8_t* bytes, size_t size, Reason* why = nullptr);
ReadResult read_bmp(const char* name, Reason* why = nullptr);
// The store's picture as the bytes of a bitmap file, after what `out` holds (`name` is not
// used). 1 when the whole picture is there.
int write_bmp_to(Target* out, const char* name, Reason* why = nullptr);
int write_bmp(const char* name, Reason* why = nullptr); // 1 when the whole file was written

// Why read_bmp_row gave no row.
enum BmpRowFault : uint8_t {
    BMP_ROW_DATA_ENDS = 1,       // the file ends inside the row
    BMP_ROW_RUN_PAST_END,        // a run goes past the end of the row
    BMP_ROW_ABSOLUTE_PAST_END,   // an absolute run goes past the end of the row
    BMP_ROW_DELTA_PAST_COLUMN,   // a delta leads past the last column
    BMP_ROW_DELTA_PAST_ROW,      // a delta leads past the last row
    BMP_ROW_UNKNOWN_COMPRESSION, // no rows are read with this compression
};

// What the decoder carries from one row to the next. The caller sets height and clears the rest
// before the first row (the bottom one, but for a plain top-down bitmap).
struct BmpRowState {
    uint8_t row_filled;    // the row before ended by filling up, before its own end of line
    uint8_t end_of_bitmap; // an end of bitmap was read: no row follows
    uint8_t fault;         // a BmpRowFault when the last call gave no row
    uint32_t height;       // rows in the picture: no delta leads past the last
    uint32_t row;          // rows given so far, in the order the file stores them
    uint32_t blank_rows;   // rows that a delta passed over, still to be given, colour 0
    uint32_t resume_at;    // the pixel of the row after them where the delta led
};

constexpr uint32_t BMP_PLAIN = 0; // compression field values
constexpr uint32_t BMP_RLE8 = 1;
constexpr uint32_t BMP_RLE4 = 2;
constexpr uint32_t BMP_BITFIELDS = 3; // plain rows of pixels whose colours the masks give

// Where read_bmp_row takes its rows from: the file's bytes from `read_to` on, in memory or through
// `file`'s window (then `bytes` is not used, and a plain row is one the window holds). Coded
// rows are decoded where the bytes lie, from chunk[next, last), but for the file's last bytes,
// which are copied to `tail` with room after them: the decoders read up to BMP_READ_SLACK past
// the bytes they are given. More than any code takes (BMP_REFILL_BELOW bytes) is always ready
// until the copy holds the rest.
struct BmpSource {
    const uint8_t* bytes; // the file
    size_t size;
    uint8_t* tail;        // BMP_TAIL_ROOM bytes
    const uint8_t* chunk; // where coded rows are read: in `bytes`, or `tail`
    uint32_t next, last;  // chunk[next, last) is still to take
    uint64_t read_to;     // the file's offset of chunk[last]
    uint8_t at_end;       // the chunk holds the rest of the file
    FileWindow* file;     // or null: the file is `bytes`
};
constexpr uint32_t BMP_REFILL_BELOW = 1024;
constexpr uint32_t BMP_READ_SLACK = 16; // the decoders read up to this past the chunk's bytes
constexpr size_t BMP_TAIL_ROOM = BMP_REFILL_BELOW + 2 * BMP_READ_SLACK;
// A coded row's buffer has this room past the row, which the decoder stores into.
constexpr uint32_t BMP_ROW_SLACK = 16;

// The rows from `position` on, of the file's `size` bytes.
inline BmpSource bmp_source(const uint8_t* bytes, size_t size, uint8_t* tail, uint64_t position) {
    return BmpSource{bytes, size, tail, nullptr, 0, 0, position, 0, nullptr};
}
// The same through the window of a file read in pieces.
inline BmpSource bmp_source_file(FileWindow* file, uint8_t* tail, uint64_t position) {
    return BmpSource{nullptr, file->size, tail, nullptr, 0, 0, position, 0, file};
}
void bmp_source_refill(BmpSource* source);
// The bytes ready in the chunk: at least BMP_REFILL_BELOW unless the file ends sooner.
inline uint32_t bmp_source_ready(BmpSource* source) {
    if (source->last - source->next < BMP_REFILL_BELOW && !source->at_end)
        bmp_source_refill(source);
    return source->last - source->next;
}
// The file's position as the rows see it: the bytes ready and not taken do not count.
inline uint64_t bmp_source_position(const BmpSource* source) {
    return source->read_to - (source->last - source->next);
}

// Reads one row of row_size bytes into buffer, plain (bit fields too) or run-length coded (4-bit
// coding: pixels as nibbles, the left one high; 8-bit coding: a byte a pixel); 1 when the row is
// complete, 0 with state->fault on a short row, a bad code or another compression. A coded row's
// buffer holds row_size + BMP_ROW_SLACK bytes.
int read_bmp_row(BmpSource* source, uint32_t compression, uint32_t row_size, uint8_t* buffer,
                 BmpRowState* state);
// A plain row (bit fields too) of row_size bytes where the file holds it, as read_bmp_row would
// read it, without the copy; null with state->fault when the file ends inside it.
const uint8_t* bmp_plain_row(BmpSource* source, uint32_t row_size, BmpRowState* state);
// The 8-bit run-length coded row that read_bmp_row reads for compression 1.
int read_rle8_row(BmpSource* source, uint32_t row_size, uint8_t* buffer, BmpRowState* state);

// A 4-bit row of 4 × k bytes to k bytes of each of the 4 planes, and back; planes that a picture
// lacks are passed as null (the last ones: a picture of n planes has planes 0 to n - 1) and
// give 0 bits.
void bmp_split_row(const uint8_t* row, uint32_t k, uint8_t* const planes[4]);
void bmp_join_row(const uint8_t* const planes[4], uint32_t k, uint8_t* row);
