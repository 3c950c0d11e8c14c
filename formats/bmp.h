// Windows bitmaps: read of 1, 4, 8, 16, 24 or 32 bits per pixel, plain, run-length coded or in
// bit fields; written plain, of 1 or 4 bits per pixel.
#pragma once
#include <cstdint>

#include "formats/read_result.h"
#include "host/files/file.h"

// Both say why into `why` (when given) where the file was not read completely or not written.
ReadResult read_bmp(const char* name, Reason* why = nullptr);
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

// Where read_bmp_row takes its rows from: plain rows straight from the file, coded ones from a
// chunk of the file read ahead, up to the end of the file's block of BMP_READ_BYTES at a time,
// so that after the first read the stream reads whole blocks straight into the chunk; what is
// left of the last read (less than BMP_REFILL_BELOW bytes, more than any code takes) stays
// before it. The reads stop at the size the file had when it was opened, or at a short read.
struct BmpSource {
    HostFile* file;
    uint8_t* chunk;      // BMP_CHUNK_ROOM bytes
    uint32_t next, last; // chunk[next, last) is still to take
    uint32_t read_to;    // where the file is
    uint8_t at_end;      // the file has no more
};
constexpr uint32_t BMP_READ_BYTES = FILE_BLOCK_BYTES;
constexpr uint32_t BMP_REFILL_BELOW = 1024;
constexpr uint32_t BMP_READ_SLACK = 16; // the decoders read up to this past the chunk's bytes
constexpr size_t BMP_CHUNK_ROOM = BMP_REFILL_BELOW + BMP_READ_BYTES + BMP_READ_SLACK;
// A coded row's buffer has this room past the row, which the decoder stores into.
constexpr uint32_t BMP_ROW_SLACK = 16;

// The rows from `position` on, where the file is.
inline BmpSource bmp_source(HostFile* file, uint8_t* chunk, uint32_t position) {
    return BmpSource{file, chunk, 0, 0, position, 0};
}
void bmp_source_refill(BmpSource* source);
// The bytes ready in the chunk: at least BMP_REFILL_BELOW unless the file ends sooner.
inline uint32_t bmp_source_ready(BmpSource* source) {
    if (source->last - source->next < BMP_REFILL_BELOW && !source->at_end)
        bmp_source_refill(source);
    return source->last - source->next;
}
// The file's position as the rows see it: the bytes read ahead and not taken do not count.
uint32_t bmp_source_position(const BmpSource* source);

// Reads one row of row_size bytes into buffer, plain (bit fields too) or run-length coded (4-bit
// coding: pixels as nibbles, the left one high; 8-bit coding: a byte a pixel); 1 when the row is
// complete, 0 with state->fault on a short row, a bad code or another compression. A coded row's
// buffer holds row_size + BMP_ROW_SLACK bytes.
int read_bmp_row(BmpSource* source, uint32_t compression, uint32_t row_size, uint8_t* buffer,
                 BmpRowState* state);
// The 8-bit run-length coded row that read_bmp_row reads for compression 1.
int read_rle8_row(BmpSource* source, uint32_t row_size, uint8_t* buffer, BmpRowState* state);

// A 4-bit row of 4 × k bytes to k bytes of each of the 4 planes, and back; planes that a picture
// lacks are passed as null (the last ones: a picture of n planes has planes 0 to n - 1) and
// give 0 bits.
void bmp_split_row(const uint8_t* row, uint32_t k, uint8_t* const planes[4]);
void bmp_join_row(const uint8_t* const planes[4], uint32_t k, uint8_t* row);
