// The 8-bit run-length decoder of one bitmap row. Byte pairs; a row holds N = row size pixels
// (the width rounded up to 4), a byte each:
//   n v     n = 1..255: n pixels of value v
//   0 0     end of line: the rest of the row is 0
//   0 1     end of bitmap: the rest of the row and every row above it are 0
//   0 2     delta, then dx and dy, as in the 4-bit coding: dx pixels right and dy rows up; the
//           pixels and rows passed over are 0, and it leads no further than the end of a row
//           and the last row
//   0 n     n = 3..255: absolute run of n pixels in n bytes, and one filler byte when n is odd
// As in the 4-bit coding, a row that fills up ends without its end of line, which then comes as
// the next row's first code and is passed over.
#include <cstring>

#include "formats/bmp.h"

namespace {

inline int row_fault(BmpRowState* s, BmpRowFault fault) {
    s->fault = fault;
    return 0;
}

} // namespace

int read_rle8_row(BmpSource* src, uint32_t row_size, uint8_t* buf, BmpRowState* s) {
    std::memset(buf, 0, row_size);
    if (s->blank_rows) { // passed over by a delta
        --s->blank_rows;
        return 1;
    }
    const uint32_t n_pixels = row_size;
    uint32_t p = s->resume_at; // a delta may have led into this row
    s->resume_at = 0;
    bool skip_end_of_line = s->row_filled;
    s->row_filled = 0;
    if (p == n_pixels) { // at the end of the row already: it is filled
        s->row_filled = 1;
        return 1;
    }
    for (;;) {
        uint32_t ready = bmp_source_ready(src);
        const uint8_t* in = src->chunk + src->next;
        if (ready < 2) return row_fault(s, BMP_ROW_DATA_ENDS);
        uint32_t a = in[0], e = in[1]; // a run's length and value, or 0 and the escape
        if (a) {
            if (a > n_pixels - p) return row_fault(s, BMP_ROW_RUN_PAST_END);
            src->next += 2;
            std::memset(buf + p, int(e), a);
            p += a;
        } else if (e == 0) {
            src->next += 2;
            if (!skip_end_of_line) return 1;
        } else if (e == 1) {
            src->next += 2;
            s->end_of_bitmap = 1;
            return 1;
        } else if (e == 2) {
            if (ready < 4) return row_fault(s, BMP_ROW_DATA_ENDS);
            uint32_t dx = in[2], dy = in[3];
            if (dx > n_pixels - p) return row_fault(s, BMP_ROW_DELTA_PAST_COLUMN);
            src->next += 4;
            if (dy) {
                // This row ends here; the rows passed over follow blank.
                if (s->row + dy >= s->height) return row_fault(s, BMP_ROW_DELTA_PAST_ROW);
                s->blank_rows = dy - 1;
                s->resume_at = p + dx;
                return 1;
            }
            p += dx; // the pixels passed over stay 0
        } else {
            uint32_t n = e;
            if (n > n_pixels - p) return row_fault(s, BMP_ROW_ABSOLUTE_PAST_END);
            uint32_t taken = 2 + n + (n & 1);
            if (ready < taken) return row_fault(s, BMP_ROW_DATA_ENDS);
            std::memcpy(buf + p, in + 2, n);
            src->next += taken;
            p += n;
        }
        skip_end_of_line = false;
        if (p == n_pixels) {
            s->row_filled = 1;
            return 1;
        }
    }
}
