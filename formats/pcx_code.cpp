// The PCX coder. The fast form first marks, sixteen bytes at a time, where each stretch of equal
// bytes ends, then goes from mark to mark: every stretch is one code (or, past 63 bytes, more),
// written without a branch on its kind, since runs and single bytes alternate without pattern.
#include "formats/pcx_runs.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

size_t pcx_code_line_bytewise(const uint8_t* b, uint32_t k, bool filler, uint8_t* out) {
    uint8_t* o = out;
    for (uint32_t i = 0; i < k;) {
        uint32_t n = 1;
        while (n < PCX_MAX_RUN && i + n < k && b[i + n] == b[i]) ++n;
        if (n >= 2) {
            *o++ = uint8_t(PCX_COUNT_BITS | n);
            *o++ = b[i];
        } else {
            if (b[i] >= 0x40) *o++ = PCX_COUNT_BITS | 1;
            *o++ = b[i];
        }
        i += n;
    }
    if (filler) {
        *o++ = PCX_COUNT_BITS | 1;
        *o++ = 0;
    }
    return size_t(o - out);
}

// Marks of the 64 bytes at `at` (and the byte after them): bit j set where at[j] differs from
// at[j + 1].
static uint64_t mark_word(const uint8_t* at) {
    uint64_t same = 0;
#if defined(__SSE2__)
    for (int q = 0; q < 4; ++q) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * q));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * q + 1));
        same |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)))) << (16 * q);
    }
#else
    // Eight bytes a step: a byte of here ^ next is zero where the neighbours are equal.
    for (int q = 0; q < 8; ++q) {
        uint64_t here, next;
        std::memcpy(&here, at + 8 * q, 8);
        std::memcpy(&next, at + 8 * q + 1, 8);
        uint64_t x = here ^ next;
        // The high bit of each byte, set where the byte of x is not zero.
        uint64_t nonzero =
            (((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x) & 0x8080808080808080ull;
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
        nonzero = __builtin_bswap64(nonzero);
#endif
        uint64_t differs = ((nonzero >> 7) * 0x0102040810204080ull) >> 56;
        same |= (~differs & 0xFFull) << (8 * q);
    }
#endif
    return ~same;
}

// Marks where each stretch of equal bytes ends: bit j of the marks when b[j] differs from
// b[j + 1], and for the line's last byte; nothing past it. Reads nothing past the line: the last
// word is marked from a copy.
static void mark_run_ends(const uint8_t* b, uint32_t k, uint64_t* ends) {
    uint32_t last_word = (k - 1) / 64;
    for (uint32_t w = 0; w < last_word; ++w) ends[w] = mark_word(b + 64 * size_t(w));
    uint8_t tail[64 + 16] = {};
    std::memcpy(tail, b + 64 * size_t(last_word), k - 64 * last_word);
    ends[last_word] = mark_word(tail);
    uint32_t last = (k - 1) % 64;
    ends[last_word] &= ~0ull >> (63 - last); // nothing past the line
    ends[last_word] |= 1ull << last;
}

// `runs` runs of 63 bytes of v.
__attribute__((noinline)) static uint8_t* code_full_runs(uint8_t* o, uint8_t v, uint32_t runs) {
    for (uint32_t i = 0; i < runs; ++i, o += 2) {
        o[0] = PCX_COUNT_BITS | PCX_MAX_RUN;
        o[1] = v;
    }
    return o;
}

// Codes a stretch of n equal bytes v: runs of 63 while more than 63 are left, then the rest, a
// run of 2..63 as its count and value, a single byte as itself, or 0xC1 (the count of one) and
// itself when it could be taken for a count. So the first byte is the count exactly when the
// rest is longer than 1 or the byte is 0x40 or more. Both bytes are stored every time, and no
// branch depends on the bytes.
static inline uint8_t* code_stretch(uint8_t* o, uint8_t v, uint32_t n) {
    if (n > PCX_MAX_RUN) { // long stretches only
        uint32_t full = (n - 1) / PCX_MAX_RUN;
        o = code_full_runs(o, v, full);
        n -= full * PCX_MAX_RUN;
    }
    uint32_t coded = ((n - 1) | (uint32_t(v) >> 6)) != 0;
    uint32_t first = coded ? (PCX_COUNT_BITS | n) : v;
    uint16_t pair = uint16_t(first | uint32_t(v) << 8);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    pair = __builtin_bswap16(pair);
#endif
    std::memcpy(o, &pair, 2);
    return o + 1 + coded;
}

size_t pcx_code_line(const uint8_t* b, uint32_t k, bool filler, uint8_t* out, uint64_t* ends) {
    mark_run_ends(b, k, ends);
    uint8_t* o = out;
    const uint8_t* last = b - 1; // the last byte of the stretch before
    uint32_t words = (k + 63) / 64;
    for (uint32_t w = 0; w < words; ++w) {
        const uint8_t* word = b + 64 * size_t(w);
        for (uint64_t e = ends[w]; e; e &= e - 1) {
            const uint8_t* end = word + __builtin_ctzll(e);
            uint32_t n = uint32_t(end - last);
            last = end;
            o = code_stretch(o, *end, n);
        }
    }
    if (filler) {
        *o++ = PCX_COUNT_BITS | 1;
        *o++ = 0;
    }
    return size_t(o - out);
}
