#include "formats/printshop_fit.h"

#include <array>
#include <cstring>

#include "host/memory.h"
#include "image/image_store.h"

uint8_t pair_bits[256];

void build_pair_table() {
    for (unsigned v = 0; v < 256; ++v) {
        uint8_t e = 0;
        for (unsigned q = 0; q < 4; ++q)
            if (((v >> (2 * q)) & 3u) == 3u) e |= uint8_t(1u << q);
        pair_bits[v] = e;
    }
}

void halve_rows(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint16_t n) {
    for (unsigned k = 0; k < n / 2u; ++k) {
        unsigned a = unsigned(pair_bits[upper[2 * k]] << 4) | pair_bits[upper[2 * k + 1]];
        unsigned b = unsigned(pair_bits[lower[2 * k]] << 4) | pair_bits[lower[2 * k + 1]];
        out[k] = uint8_t(a & b);
    }
}

// Widening by 22/13 maps target byte t onto the source bits from q = ⌊52t / 11⌋ on: target bit
// 8t + k takes source bit q + ⌊(2r + 13k) / 22⌋ with r = 52t mod 11, an offset of 0 to 5. So each
// target byte is a function of its phase r and the six source bits from q, one table lookup.
constexpr int WIDEN_PHASES = 11;
constexpr int WIDEN_WINDOW_BITS = 6;

static constexpr auto WIDEN_BYTE = [] {
    std::array<std::array<uint8_t, 1 << WIDEN_WINDOW_BITS>, WIDEN_PHASES> table{};
    for (int r = 0; r < WIDEN_PHASES; ++r) {
        for (int w = 0; w < (1 << WIDEN_WINDOW_BITS); ++w) {
            unsigned byte = 0;
            for (int k = 0; k < 8; ++k) {
                int offset = (2 * r + 13 * k) / 22; // the window's top bit is offset 0
                byte = (byte << 1) | ((unsigned(w) >> (WIDEN_WINDOW_BITS - 1 - offset)) & 1u);
            }
            table[r][w] = uint8_t(byte);
        }
    }
    return table;
}();

void widen_row(const uint8_t* src, uint16_t n, uint8_t* dst) {
    uint32_t nw = uint32_t(n) * 22 / 13;
    uint32_t q = 0; // ⌊52t / 11⌋
    uint32_t r = 0; // 52t mod 11
    for (uint32_t t = 0; t < nw; ++t) {
        uint32_t at = q >> 3;
        // The window's bits past the row's end are never among those the phase takes.
        unsigned pair = unsigned(src[at] << 8) | (at + 1 < n ? src[at + 1] : 0u);
        unsigned window =
            (pair >> (16 - WIDEN_WINDOW_BITS - (q & 7))) & ((1u << WIDEN_WINDOW_BITS) - 1);
        dst[t] = WIDEN_BYTE[r][window];
        q += 4; // 52 = 4 × 11 + 8
        r += 8;
        if (r >= 11) {
            r -= 11;
            ++q;
        }
    }
}

void scale_row(const uint8_t* src, uint16_t ns, uint8_t* dst, uint16_t nt) {
    if (nt == 0) return;
    if (ns == 0) { // no source bits: nothing to set
        std::memset(dst, 0, nt);
        return;
    }
    // Source bit ⌊i × ns / nt⌋ followed without a product: each target bit moves the source
    // index on by ns / nt, the remainder carried.
    uint32_t step = ns / nt, rem = ns % nt;
    uint32_t s = 0, carry = 0;
    for (uint32_t t = 0; t < nt; ++t) {
        unsigned byte = 0;
        for (int k = 0; k < 8; ++k) {
            byte = (byte << 1) | ((unsigned(src[s >> 3]) >> (7 - (s & 7))) & 1u);
            s += step;
            carry += rem;
            if (carry >= nt) {
                carry -= nt;
                ++s;
            }
        }
        dst[t] = uint8_t(byte);
    }
}

// Target byte t of a scaled row from the source bits from[8t .. 8t + 7], the leftmost first.
static void sample_row(const uint8_t* src, const uint16_t* from, uint8_t* dst, uint32_t nt) {
    for (uint32_t t = 0; t < nt; ++t, from += 8) {
        unsigned byte = 0;
        for (int k = 0; k < 8; ++k)
            byte = (byte << 1) | ((unsigned(src[from[k] >> 3]) >> (7 - (from[k] & 7))) & 1u);
        dst[t] = uint8_t(byte);
    }
}

void find_content_box(uint16_t* top, uint16_t* bottom, uint16_t* left, uint16_t* right) {
    uint16_t width, height, planes;
    image_info(&width, &height, &planes);
    *top = 0;
    *bottom = uint16_t(height - 1);
    *left = 0;
    *right = uint16_t(width - 1);
    if (width < 8 || height < 2 || planes > 4) return;
    uint32_t nb = (uint32_t(width) + 7) / 8;
    Buffer line = buffer_alloc(nb);
    if (!line) return;
    uint8_t* b = line.get();

    uint8_t bg[4] = {};
    bool found = false;
    uint32_t first = 0, lo = 0, hi = 0; // first content row; content bytes lo..hi
    for (uint32_t r = 0; r < height; ++r) {
        for (uint16_t p = 0; p < planes; ++p) {
            image_get_row(uint16_t(r), p, b);
            if (r == 0) bg[p] = (b[0] & 0x80) ? 0xFF : 0x00;
            uint8_t g = bg[p];
            if (!found) {
                uint32_t j = 0;
                while (j < nb && b[j] == g) ++j;
                if (j == nb) continue;
                found = true;
                first = r;
                lo = hi = j;
                for (uint32_t k = nb - 1; k > j; --k) {
                    if (b[k] != g) {
                        hi = k;
                        break;
                    }
                }
            } else {
                // Only the bytes outside the columns found so far can widen the box.
                for (uint32_t k = 0; k < lo; ++k) {
                    if (b[k] != g) {
                        lo = k;
                        break;
                    }
                }
                for (uint32_t k = nb - 1; k > hi; --k) {
                    if (b[k] != g) {
                        hi = k;
                        break;
                    }
                }
            }
        }
    }
    if (!found) return;

    uint32_t last = first; // the first content row holds content, so the search stops there
    for (uint32_t r = height; r-- > first;) {
        bool content = false;
        for (uint16_t p = 0; p < planes && !content; ++p) {
            image_get_row(uint16_t(r), p, b);
            for (uint32_t k = lo; k <= hi; ++k) {
                if (b[k] != bg[p]) {
                    content = true;
                    break;
                }
            }
        }
        if (content) {
            last = r;
            break;
        }
    }
    *top = uint16_t(first);
    *bottom = uint16_t(last);
    *left = uint16_t(8 * lo);
    *right = uint16_t(8 * hi + 7);
}

// Reduces the row just placed, the s-th of this call, at row y of `size`, into the sizes below:
// each pair of rows as soon as its second row is there.
static void reduce_placed(int size, uint32_t s, uint32_t y, uint8_t* b1, uint8_t* b2,
                          const uint8_t* b3) {
    const uint32_t rb1 = PRINTSHOP_SIZES[0].row_bytes, rb2 = PRINTSHOP_SIZES[1].row_bytes,
                   rb3 = PRINTSHOP_SIZES[2].row_bytes;
    if (!(s & 1)) return;
    if (size == 2) {
        halve_rows(b2 + (y - 1) * rb2, b2 + y * rb2, b1 + (y / 2) * rb1, uint16_t(rb2));
    } else if (size == 3) {
        halve_rows(b3 + (y - 1) * rb3, b3 + y * rb3, b2 + (y / 2) * rb2, uint16_t(rb3));
        if ((s & 3) == 3)
            halve_rows(b2 + (y / 2 - 1) * rb2, b2 + (y / 2) * rb2, b1 + (y / 4) * rb1,
                       uint16_t(rb2));
    }
}

static void invert(uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) b[i] = uint8_t(~b[i]);
}

int fit_printshop(uint16_t width, uint16_t height, uint16_t plane, uint8_t* b1, uint8_t* b2,
                  uint8_t* b3) {
    uint8_t* bitmaps[3] = {b1, b2, b3};
    uint32_t w22 = uint32_t(width) * 22 / 13;
    uint32_t n = (uint32_t(width) + 7) / 8;
    uint32_t nw = n * 22 / 13;

    Buffer row_buf = buffer_alloc(n);
    if (!row_buf) {
        for (int k = 0; k < 3; ++k) std::memset(bitmaps[k], 0, PRINTSHOP_SIZES[k].bitmap_bytes);
        return 0;
    }
    uint8_t* row = row_buf.get();
    for (int k = 0; k < 3; ++k) std::memset(bitmaps[k], 0xFF, PRINTSHOP_SIZES[k].bitmap_bytes);

    // Unscaled into the smallest size that holds the widened picture, centred.
    int direct = 0;
    for (int k = 0; k < 3 && !direct; ++k)
        if (w22 <= PRINTSHOP_SIZES[k].width && height <= PRINTSHOP_SIZES[k].height) direct = k + 1;
    if (direct) {
        const PrintShopSize& z = PRINTSHOP_SIZES[direct - 1];
        uint32_t first = (z.height - uint32_t(height)) / 2;
        uint32_t offset = ((z.width - w22) / 2) / 8;
        for (uint32_t s = 0; s < height; ++s) {
            image_get_row(uint16_t(s), plane, row);
            widen_row(row, uint16_t(n), bitmaps[direct - 1] + (first + s) * z.row_bytes + offset);
            reduce_placed(direct, s, first + s, b1, b2, b3);
        }
    } else if (height) {
        const PrintShopSize& z = PRINTSHOP_SIZES[2];
        uint16_t top, bottom, left, right;
        find_content_box(&top, &bottom, &left, &right);
        top = uint16_t(top & ~3u);
        bottom = uint16_t(bottom | 3u);
        uint32_t bh = uint32_t(bottom) - top + 1;
        uint32_t bw = uint32_t(right) - left + 1;
        uint32_t bw22 = bw * 22 / 13;
        if (bh <= z.height && bw22 <= z.width) {
            // Cropped to the content. Box rows past the picture's end stay paper.
            uint32_t first = (z.height - bh) / 2;
            uint32_t offset = ((z.width - bw22) / 2) / 8;
            uint32_t from = left / 8u;
            for (uint32_t s = 0; s < bh; ++s) {
                uint32_t r = top + s;
                if (r < height) {
                    image_get_row(uint16_t(r), plane, row);
                    widen_row(row + from, uint16_t(bw / 8),
                              b3 + (first + s) * z.row_bytes + offset);
                }
                reduce_placed(3, s, first + s, b1, b2, b3);
            }
        } else {
            // The whole picture scaled down into size 3, its widened proportions kept.
            uint32_t tw = w22 < z.width ? w22 : z.width;
            uint32_t th = height < z.height ? height : z.height;
            uint32_t nt, out_rows, offset, first, num, den;
            if (th * w22 > tw * height) { // the width limits
                nt = z.row_bytes;
                out_rows = tw * height / w22;
                offset = 0;
                first = (z.height - out_rows) / 2;
                num = tw;
                den = w22;
            } else { // the height limits
                nt = th * ((w22 + 7) / 8) / height;
                out_rows = z.height;
                offset = (z.row_bytes - nt) / 2;
                first = 0;
                num = th;
                den = height;
            }
            // Widening then scaling takes, for target bit i, widened bit j = ⌊i × nw / nt⌋ and
            // so source bit ⌊13j / 22⌋: the same for every row, so worked out once, and each
            // row is sampled straight from the picture's row without the widened one between.
            // (A source bit is below the widest row's 65528, so it fits 16 bits; nt is at most
            // size 3's 44 bytes.)
            uint16_t from[PRINTSHOP_SIZES[2].row_bytes * 8];
            for (uint32_t i = 0; i < 8 * nt; ++i)
                from[i] = uint16_t(uint32_t(uint64_t(i) * nw / nt) * 13 / 22);
            for (uint32_t s = 0; s < out_rows; ++s) {
                image_get_row(uint16_t(s * den / num), plane, row);
                sample_row(row, from, b3 + (first + s) * z.row_bytes + offset, nt);
                reduce_placed(3, s, first + s, b1, b2, b3);
            }
        }
    }
    for (int k = 0; k < 3; ++k) invert(bitmaps[k], PRINTSHOP_SIZES[k].bitmap_bytes);
    return 1;
}
