// Bitmap rows: the run-length decoder of one row.
//
// 4-bit run-length coding, byte pairs; a row holds N = 2 × row size pixels (nibbles):
//   n v     n = 1..255: n pixels of the high nibble of v, the low one, the high one again ...
//   0 0     end of line: the rest of the row is 0
//   0 1     end of bitmap: the rest of the row and every row above it are 0
//   0 2     delta, then dx and dy: dx pixels right and dy rows up (the way rows are read); the
//           pixels passed over are 0, and so are the rows, which count as read. It may lead to
//           the end of a row, and no further, and no further than the last row
//   0 n     n = 3..255: absolute run of n pixels in (n + 1) / 2 bytes, high nibble first, and
//           one filler byte when (n + 1) / 2 is odd
// A row that fills up ends without its end of line; that end of line then comes as the next
// row's first code and is passed over. Every other end of line ends a row, a blank one too.
#include <cstring>

#include "formats/bmp.h"

namespace {

// Puts n pixels from position p on, alternating the nibbles a and b; the row was cleared, and
// pixels are placed left to right, so a high nibble is set by a plain store.
inline void put_run(uint8_t* buf, uint32_t p, uint32_t n, uint8_t a, uint8_t b) {
    if (p & 1) {
        buf[p >> 1] |= a;
        ++p;
        --n;
        uint8_t t = a;
        a = b;
        b = t;
    }
    uint8_t* d = buf + (p >> 1);
    uint8_t pair = uint8_t((a << 4) | b);
    uint32_t bytes = n >> 1;
    if (bytes > 32) {
        std::memset(d, pair, bytes);
    } else {
        for (uint32_t i = 0; i < bytes; ++i) d[i] = pair; // most runs are short
    }
    if (n & 1) d[bytes] = uint8_t(a << 4);
}

inline int row_fault(BmpRowState* s, BmpRowFault fault) {
    s->fault = fault;
    return 0;
}

int read_rle4_row(HostFile* f, uint32_t row_size, uint8_t* buf, BmpRowState* s) {
    std::memset(buf, 0, row_size);
    if (s->blank_rows) { // passed over by a delta
        --s->blank_rows;
        return 1;
    }
    const uint32_t n_pixels = 2 * row_size;
    uint32_t p = s->resume_at; // a delta may have led into this row
    s->resume_at = 0;
    bool skip_end_of_line = s->row_filled;
    s->row_filled = 0;
    if (p == n_pixels) { // at the end of the row already: it is filled
        s->row_filled = 1;
        return 1;
    }
    for (;;) {
        int a = file_getc(f);
        if (a == EOF) return row_fault(s, BMP_ROW_DATA_ENDS);
        int e = file_getc(f); // the value byte of a run, or the escape
        if (e == EOF) return row_fault(s, BMP_ROW_DATA_ENDS);
        if (a) {
            if (uint32_t(a) > n_pixels - p) return row_fault(s, BMP_ROW_RUN_PAST_END);
            put_run(buf, p, uint32_t(a), uint8_t(e >> 4), uint8_t(e & 15));
            p += uint32_t(a);
        } else if (e == 0) {
            if (!skip_end_of_line) return 1;
        } else if (e == 1) {
            s->end_of_bitmap = 1;
            return 1;
        } else if (e == 2) {
            int dx = file_getc(f);
            int dy = dx == EOF ? EOF : file_getc(f);
            if (dy == EOF) return row_fault(s, BMP_ROW_DATA_ENDS);
            if (uint32_t(dx) > n_pixels - p) return row_fault(s, BMP_ROW_DELTA_PAST_COLUMN);
            if (dy) {
                // This row ends here; the rows passed over follow blank.
                if (s->row + uint32_t(dy) >= s->height) return row_fault(s, BMP_ROW_DELTA_PAST_ROW);
                s->blank_rows = uint32_t(dy) - 1;
                s->resume_at = p + uint32_t(dx);
                return 1;
            }
            p += uint32_t(dx); // the pixels passed over stay 0
        } else {
            uint32_t n = uint32_t(e);
            if (n > n_pixels - p) return row_fault(s, BMP_ROW_ABSOLUTE_PAST_END);
            uint32_t bytes = (n + 1) / 2;
            uint8_t* d = buf + (p >> 1);
            if (!(p & 1)) {
                for (uint32_t i = 0; i < bytes; ++i) {
                    int v = file_getc(f);
                    if (v == EOF) return row_fault(s, BMP_ROW_DATA_ENDS);
                    d[i] = uint8_t(v);
                }
                if (n & 1) d[bytes - 1] &= 0xF0; // an odd run ends on a high nibble
            } else {
                // Each byte's high nibble ends a row byte, its low nibble starts the next.
                for (uint32_t i = 0; i < bytes; ++i) {
                    int v = file_getc(f);
                    if (v == EOF) return row_fault(s, BMP_ROW_DATA_ENDS);
                    d[i] |= uint8_t(v >> 4);
                    if (2 * i + 1 < n) d[i + 1] = uint8_t(v << 4);
                }
            }
            p += n;
            if ((bytes & 1) && file_getc(f) == EOF) return row_fault(s, BMP_ROW_DATA_ENDS);
        }
        skip_end_of_line = false;
        if (p == n_pixels) {
            s->row_filled = 1;
            return 1;
        }
    }
}

} // namespace

int read_bmp_row(HostFile* file, uint32_t compression, uint32_t row_size, uint8_t* buffer,
                 BmpRowState* state) {
    int complete;
    if (compression == BMP_PLAIN || compression == BMP_BITFIELDS) {
        complete = file_read(file, buffer, row_size) == row_size;
        if (!complete) state->fault = BMP_ROW_DATA_ENDS;
    } else if (compression == BMP_RLE4) {
        complete = read_rle4_row(file, row_size, buffer, state);
    } else if (compression == BMP_RLE8) {
        complete = read_rle8_row(file, row_size, buffer, state);
    } else {
        complete = row_fault(state, BMP_ROW_UNKNOWN_COMPRESSION);
    }
    state->row += uint32_t(complete);
    return complete;
}
