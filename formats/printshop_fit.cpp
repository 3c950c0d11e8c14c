#include "formats/printshop_fit.h"

#include <array>
#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "formats/processor.h"
#include "host/process/memory.h"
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

// Target byte t from its eight source bits, one at a time.
static uint8_t sampled_bits(const uint16_t* from, const uint8_t* src) {
    unsigned byte = 0;
    for (int k = 0; k < 8; ++k)
        byte = (byte << 1) | ((unsigned(src[from[k] >> 3]) >> (7 - (from[k] & 7))) & 1u);
    return uint8_t(byte);
}

static uint64_t word_at(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
}

void row_sampling_begin(RowSampling* s, const uint16_t* from, uint32_t nt, uint32_t row_bytes) {
    s->nt = nt;
    std::memcpy(s->from, from, sizeof(uint16_t) * 8 * nt);
    for (uint32_t t = 0; t < nt; ++t) {
        const uint16_t* f = from + 8 * t;
        uint32_t at = f[0] >> 3;
        s->at[t] = uint16_t(at);
        s->in_word[t] = at + 8 <= row_bytes && f[7] - 8 * at < 64;
        s->distinct[t] = true;
        s->mask[t] = 0;
        for (int k = 0; k < 8; ++k) {
            if (k && f[k] == f[k - 1]) s->distinct[t] = false;
            uint32_t shift = s->in_word[t] ? 63 - (f[k] - 8 * at) : 0;
            s->shift[t][k] = uint8_t(shift);
            s->mask[t] |= uint64_t(1) << shift;
        }
    }
}

// Target byte t of a byte whose bits lie in its word.
static uint8_t shifted_byte(const RowSampling& s, uint32_t t, const uint8_t* src) {
    uint64_t w = word_at(src + s.at[t]);
    const uint8_t* shift = s.shift[t];
    unsigned byte = 0;
    for (int k = 0; k < 8; ++k) byte = (byte << 1) | unsigned(w >> shift[k] & 1);
    return uint8_t(byte);
}

static void sample_by_shifts(const RowSampling& s, const uint8_t* src, uint8_t* dst) {
    for (uint32_t t = 0; t < s.nt; ++t)
        dst[t] = s.in_word[t] ? shifted_byte(s, t, src) : sampled_bits(s.from + 8 * t, src);
}

#if defined(__x86_64__)
// The extract keeps the mask's bits in their order, the lowest to bit 0: the lowest is the
// rightmost pixel's, as the byte wants it. A bit taken twice (a picture scaled by less than two)
// is no mask of eight bits: such a byte goes by shifts.
__attribute__((target("bmi2"))) static void sample_by_extract(const RowSampling& s,
                                                              const uint8_t* src, uint8_t* dst) {
    for (uint32_t t = 0; t < s.nt; ++t) {
        if (s.in_word[t] && s.distinct[t])
            dst[t] = uint8_t(_pext_u64(word_at(src + s.at[t]), s.mask[t]));
        else
            dst[t] = s.in_word[t] ? shifted_byte(s, t, src) : sampled_bits(s.from + 8 * t, src);
    }
}
#endif

// The 64-bit extract is x86-64's.
static bool extract_here() {
#if defined(__x86_64__)
    return processor_has_fast_pext();
#else
    return false;
#endif
}

bool sample_form_available(SampleForm form) {
    return form != SAMPLE_EXTRACT || extract_here();
}

void sample_row_as(SampleForm form, const RowSampling& s, const uint8_t* src, uint8_t* dst) {
    switch (form) {
    case SAMPLE_PLAIN:
        for (uint32_t t = 0; t < s.nt; ++t) dst[t] = sampled_bits(s.from + 8 * t, src);
        break;
    case SAMPLE_SHIFTS:
        sample_by_shifts(s, src, dst);
        break;
    case SAMPLE_EXTRACT:
#if defined(__x86_64__)
        sample_by_extract(s, src, dst);
#endif
        break;
    }
}

void sample_row(const RowSampling& s, const uint8_t* src, uint8_t* dst) {
    sample_row_as(extract_here() ? SAMPLE_EXTRACT : SAMPLE_SHIFTS, s, src, dst);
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

void printshop_fit_begin(PrintShopFit* fit, uint16_t width, uint16_t height) {
    fit->row = buffer_alloc((uint32_t(width) + 7) / 8);
    uint32_t w22 = uint32_t(width) * 22 / 13;
    uint32_t n = (uint32_t(width) + 7) / 8;
    uint32_t nw = n * 22 / 13;
    fit->kind = FIT_UNSCALED;
    fit->size = 0;
    fit->first = fit->offset = fit->rows = fit->top = fit->from = fit->bytes = 0;
    fit->num = fit->den = 1;
    fit->sampling.nt = 0;
    if (!fit->row) return;

    // Unscaled into the smallest size that holds the widened picture, centred.
    for (int k = 0; k < 3 && !fit->size; ++k)
        if (w22 <= PRINTSHOP_SIZES[k].width && height <= PRINTSHOP_SIZES[k].height)
            fit->size = k + 1;
    if (fit->size) {
        const PrintShopSize& z = PRINTSHOP_SIZES[fit->size - 1];
        fit->first = (z.height - uint32_t(height)) / 2;
        fit->offset = ((z.width - w22) / 2) / 8;
        fit->rows = height;
        fit->bytes = n;
        return;
    }
    fit->size = 3;
    if (!height) return;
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
        fit->kind = FIT_CROPPED;
        fit->first = (z.height - bh) / 2;
        fit->offset = ((z.width - bw22) / 2) / 8;
        fit->rows = bh;
        fit->top = top;
        fit->from = left / 8u;
        fit->bytes = bw / 8;
        return;
    }
    // The whole picture scaled down into size 3, its widened proportions kept.
    fit->kind = FIT_SCALED;
    uint32_t tw = w22 < z.width ? w22 : z.width;
    uint32_t th = height < z.height ? height : z.height;
    uint32_t nt;
    if (th * w22 > tw * height) { // the width limits
        nt = z.row_bytes;
        fit->rows = tw * height / w22;
        fit->offset = 0;
        fit->first = (z.height - fit->rows) / 2;
        fit->num = tw;
        fit->den = w22;
    } else { // the height limits
        nt = th * ((w22 + 7) / 8) / height;
        fit->rows = z.height;
        fit->offset = (z.row_bytes - nt) / 2;
        fit->first = 0;
        fit->num = th;
        fit->den = height;
    }
    // Widening then scaling takes, for target bit i, widened bit j = ⌊i × nw / nt⌋ and so
    // source bit ⌊13j / 22⌋: the same for every row, so worked out once, and each row is sampled
    // straight from the picture's row without the widened one between. (A source bit is below
    // the widest row's 65528, so it fits 16 bits; nt is at most size 3's 44 bytes.)
    uint16_t from[PRINTSHOP_SAMPLED_BYTES * 8];
    for (uint32_t i = 0; i < 8 * nt; ++i)
        from[i] = uint16_t(uint32_t(uint64_t(i) * nw / nt) * 13 / 22);
    row_sampling_begin(&fit->sampling, from, nt, n);
}

int printshop_fit_plane(const PrintShopFit& fit, uint16_t plane, uint8_t* b1, uint8_t* b2,
                        uint8_t* b3) {
    uint8_t* bitmaps[3] = {b1, b2, b3};
    if (!fit.row) {
        for (int k = 0; k < 3; ++k) std::memset(bitmaps[k], 0, PRINTSHOP_SIZES[k].bitmap_bytes);
        return 0;
    }
    uint8_t* row = fit.row.get();
    for (int k = 0; k < 3; ++k) std::memset(bitmaps[k], 0xFF, PRINTSHOP_SIZES[k].bitmap_bytes);
    uint16_t width, height, planes;
    image_info(&width, &height, &planes);
    const PrintShopSize& z = PRINTSHOP_SIZES[fit.size - 1];
    uint8_t* into = bitmaps[fit.size - 1] + fit.offset;
    for (uint32_t s = 0; s < fit.rows; ++s) {
        uint32_t y = fit.first + s;
        if (fit.kind == FIT_SCALED) {
            image_get_row(uint16_t(s * fit.den / fit.num), plane, row);
            sample_row(fit.sampling, row, into + y * z.row_bytes);
        } else if (fit.top + s < height) {
            image_get_row(uint16_t(fit.top + s), plane, row);
            widen_row(row + fit.from, uint16_t(fit.bytes), into + y * z.row_bytes);
        }
        reduce_placed(fit.size, s, y, b1, b2, b3);
    }
    for (int k = 0; k < 3; ++k) invert(bitmaps[k], PRINTSHOP_SIZES[k].bitmap_bytes);
    return 1;
}

int fit_printshop(uint16_t width, uint16_t height, uint16_t plane, uint8_t* b1, uint8_t* b2,
                  uint8_t* b3) {
    PrintShopFit fit;
    printshop_fit_begin(&fit, width, height);
    return printshop_fit_plane(fit, plane, b1, b2, b3);
}
