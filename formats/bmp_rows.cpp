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
//
// Busy pictures code as short runs, in no order a branch predictor can learn, at even and odd
// pixels alike. So every code stores whole bytes, 16 of them (32 pixels) whatever its length,
// from the byte that holds its first pixel: the nibbles turned round when that pixel is a low
// one, whose byte's high nibble is then put back. What lies past a code's last pixel is scratch
// until a later code or the row's end overwrites it.
#include <cstring>

#include "formats/bmp.h"

namespace {

// Sixteen copies of a run's byte pair as it lies in the row: v for a run from a high nibble
// (entry v), its nibbles turned round from a low one (entry 256 + v). A run's bytes are one load.
struct Fill {
    alignas(16) uint8_t bytes[16];
};
struct Fills {
    Fill of[512];
    constexpr Fills() : of{} {
        for (int v = 0; v < 256; ++v) {
            for (int i = 0; i < 16; ++i) {
                of[v].bytes[i] = uint8_t(v);
                of[256 + v].bytes[i] = uint8_t(v >> 4 | v << 4);
            }
        }
    }
};
constexpr Fills FILLS;
constexpr uint32_t STORE_PIXELS = 30; // a run this long or shorter takes one store of 16 bytes

// n pixels (0..255) from pixel p on, alternating the nibbles of v, the high one first. `held` is
// the byte that holds pixel p as it stands, when p is a low nibble (kept in a register, not read
// back from the row, which would wait for the store just made); returns the byte that holds the
// pixel after the run. No branch on p: odd and even pixels come in no order.
inline uint8_t put_run(uint8_t* buf, uint32_t p, uint32_t n, uint8_t v, uint8_t held) {
    uint32_t odd = p & 1;
    uint8_t* d = buf + (p >> 1);
    const uint8_t* fill = FILLS.of[odd << 8 | v].bytes;
    uint8_t pair = fill[0], keep = uint8_t(0xF0 & -odd);
    std::memcpy(d, fill, 16);
    if (n > STORE_PIXELS) { // long runs only
        uint32_t bytes = (n + odd + 1) / 2;
        for (uint32_t k = 16; k < bytes; k += 16) std::memcpy(d + k, fill, 16);
    }
    *d = uint8_t(pair ^ ((pair ^ held) & keep));
    return pair;
}

// n pixels (3..255) from pixel p on, from the nibbles at `in`, high first; `held` as for put_run.
inline uint8_t put_absolute(uint8_t* buf, uint32_t p, uint32_t n, const uint8_t* in, uint8_t held) {
    uint32_t bytes = (n + (p & 1) + 1) / 2;
    uint8_t* d = buf + (p >> 1);
    if (!(p & 1)) {
        for (uint32_t k = 0; k < bytes; k += 8) std::memcpy(d + k, in + k, 8);
    } else {
        // From a low nibble: each row byte is the low nibble of one byte and the high one of the
        // next, eight at a time as a big-endian word of nine bytes shifted by a nibble; before
        // the first, the pixel the row holds.
        for (uint32_t k = 0; k < bytes; k += 8) {
            const uint8_t* from = in + k;
            uint64_t w = k ? from[-1] : uint8_t(held >> 4);
            for (int i = 0; i < 7; ++i) w = w << 8 | from[i];
            w = w << 4 | uint64_t(from[7] >> 4);
            for (int i = 7; i >= 0; --i, w >>= 8) d[k + uint32_t(i)] = uint8_t(w);
        }
    }
    // The last pixel, nibble n - 1, in the high nibble.
    uint8_t last = in[(n - 1) / 2];
    return uint8_t((last >> (4 * (n & 1))) << 4);
}

// The rest of the row from pixel p on is 0.
inline void clear_rest(uint8_t* buf, uint32_t p, uint32_t row_size) {
    if (p & 1) buf[p >> 1] &= 0xF0;
    uint32_t from = (p + 1) / 2;
    std::memset(buf + from, 0, row_size - from);
}

inline int row_fault(BmpRowState* s, BmpRowFault fault) {
    s->fault = fault;
    return 0;
}

int read_rle4_row(BmpSource* src, uint32_t row_size, uint8_t* buf, BmpRowState* s) {
    if (s->blank_rows) { // passed over by a delta
        std::memset(buf, 0, row_size);
        --s->blank_rows;
        return 1;
    }
    uint32_t p = s->resume_at; // a delta may have led into this row
    s->resume_at = 0;
    bool skip_end_of_line = s->row_filled;
    s->row_filled = 0;
    std::memset(buf, 0, (p + 1) / 2); // the pixels the delta passed over
    uint32_t left = 2 * row_size - p; // pixels
    if (left == 0) {                  // at the end of the row already: it is filled
        s->row_filled = 1;
        return 1;
    }
    uint8_t held = 0; // the byte of pixel p, when p is a low nibble
    // The place in the chunk stays in registers: the row's stores could be to the source.
    bmp_source_ready(src);
    const uint8_t* in = src->chunk + src->next;
    const uint8_t* end = src->chunk + src->last;
    if (skip_end_of_line && end - in >= 2 && in[0] == 0 && in[1] == 0) in += 2;
    auto give = [&](int complete) {
        src->next = uint32_t(in - src->chunk);
        return complete;
    };
    auto fault = [&](BmpRowFault why) { return give(row_fault(s, why)); };
    for (;;) {
        if (size_t(end - in) < BMP_REFILL_BELOW && !src->at_end) {
            give(1);
            bmp_source_ready(src);
            in = src->chunk + src->next, end = src->chunk + src->last;
        }
        size_t ready = size_t(end - in);
        if (ready < 2) return fault(BMP_ROW_DATA_ENDS);
        uint32_t a = in[0], e = in[1]; // a run's length and value, or 0 and the escape
        if (a) {
            if (a > left) return fault(BMP_ROW_RUN_PAST_END);
            in += 2;
            held = put_run(buf, p, a, uint8_t(e), held);
            p += a, left -= a;
        } else if (e == 0) {
            in += 2;
            clear_rest(buf, p, row_size);
            return give(1);
        } else if (e == 1) {
            in += 2;
            s->end_of_bitmap = 1;
            clear_rest(buf, p, row_size);
            return give(1);
        } else if (e == 2) {
            if (ready < 4) return fault(BMP_ROW_DATA_ENDS);
            uint32_t dx = in[2], dy = in[3];
            if (dx > left) return fault(BMP_ROW_DELTA_PAST_COLUMN);
            if (dy) {
                // This row ends here; the rows passed over follow blank.
                if (s->row + dy >= s->height) return fault(BMP_ROW_DELTA_PAST_ROW);
                in += 4;
                s->blank_rows = dy - 1;
                s->resume_at = p + dx;
                clear_rest(buf, p, row_size);
                return give(1);
            }
            in += 4;
            // The pixels passed over are 0; a delta of none changes nothing, not even the byte
            // it would start in, whose high nibble may be the pixel just given.
            if (dx) held = put_run(buf, p, dx, 0, held);
            p += dx, left -= dx;
        } else {
            uint32_t n = e;
            if (n > left) return fault(BMP_ROW_ABSOLUTE_PAST_END);
            uint32_t bytes = (n + 1) / 2, taken = 2 + bytes + (bytes & 1);
            if (ready < taken) return fault(BMP_ROW_DATA_ENDS);
            held = put_absolute(buf, p, n, in + 2, held);
            in += taken;
            p += n, left -= n;
        }
        if (left == 0) {
            s->row_filled = 1;
            return give(1);
        }
    }
}

} // namespace

// The file's bytes from `at` on: all that is left in memory, or what the window holds of them.
static uint64_t bytes_at(BmpSource* src, uint64_t at, size_t want, const uint8_t** p) {
    if (!src->file) {
        *p = src->bytes + at;
        return at < src->size ? src->size - at : 0;
    }
    size_t got = file_window_at(src->file, at, want, p);
    src->size = src->file->size; // a file that turned out shorter ends where its reads did
    return got;
}

void bmp_source_refill(BmpSource* src) {
    uint64_t at = bmp_source_position(src);
    const uint8_t* p;
    uint64_t got = bytes_at(src, at, SIZE_MAX, &p);
    uint64_t left = at < src->size ? src->size - at : 0;
    src->next = 0;
    if (left >= BMP_REFILL_BELOW + BMP_READ_SLACK) {
        // In place, but for the last bytes, which the decoders may read past.
        uint64_t span = got - BMP_READ_SLACK;
        src->chunk = p;
        src->last = uint32_t(span < (1u << 30) ? span : (1u << 30));
        src->at_end = 0;
    } else {
        if (left) std::memcpy(src->tail, p, size_t(left));
        src->chunk = src->tail;
        src->last = uint32_t(left);
        src->at_end = 1;
    }
    src->read_to = at + src->last;
}

// A plain row where the window holds it, or null when the file ends inside it.
[[gnu::noinline]] static const uint8_t* plain_row_in_window(BmpSource* source, uint32_t row_size,
                                                            BmpRowState* state) {
    uint64_t at = source->read_to;
    const uint8_t* p;
    uint64_t got = bytes_at(source, at, row_size, &p);
    if (got < row_size) {
        source->read_to = at + got;
        state->fault = BMP_ROW_DATA_ENDS;
        return nullptr;
    }
    source->read_to = at + row_size;
    return p;
}

// A plain row where the file holds it, or null when the file ends inside it.
static const uint8_t* plain_row(BmpSource* source, uint32_t row_size, BmpRowState* state) {
    if (source->file) return plain_row_in_window(source, row_size, state);
    uint64_t at = source->read_to;
    uint64_t left = at < source->size ? source->size - at : 0;
    if (left < row_size) {
        source->read_to = at + left;
        state->fault = BMP_ROW_DATA_ENDS;
        return nullptr;
    }
    source->read_to = at + row_size;
    return source->bytes + at;
}

const uint8_t* bmp_plain_row(BmpSource* source, uint32_t row_size, BmpRowState* state) {
    const uint8_t* row = plain_row(source, row_size, state);
    if (row) ++state->row;
    return row;
}

int read_bmp_row(BmpSource* source, uint32_t compression, uint32_t row_size, uint8_t* buffer,
                 BmpRowState* state) {
    int complete;
    if (compression == BMP_PLAIN || compression == BMP_BITFIELDS) {
        const uint8_t* row = plain_row(source, row_size, state);
        complete = row != nullptr;
        if (complete) std::memcpy(buffer, row, row_size);
    } else if (compression == BMP_RLE4) {
        complete = read_rle4_row(source, row_size, buffer, state);
    } else if (compression == BMP_RLE8) {
        complete = read_rle8_row(source, row_size, buffer, state);
    } else {
        complete = row_fault(state, BMP_ROW_UNKNOWN_COMPRESSION);
    }
    state->row += uint32_t(complete);
    return complete;
}
