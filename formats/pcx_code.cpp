// The PCX coder. The marked form first marks, sixteen bytes at a time, where each stretch of
// equal bytes ends, then goes from mark to mark: every stretch is one code (or, past 63 bytes,
// more), written without a branch on its kind, since runs and single bytes alternate without
// pattern. With SSSE3 the shuffled form works sixteen bytes at a time throughout: the code a
// stretch ending at each byte would have, worked out for all sixteen at once, and the codes of
// the bytes where stretches end gathered by shuffles straight into the output.
#include "formats/pcx_runs.h"
#include "formats/processor.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define PCX_SSSE3 1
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

size_t pcx_code_line_marked(const uint8_t* b, uint32_t k, bool filler, uint8_t* out,
                            uint64_t* ends) {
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

#if defined(PCX_SSSE3)

// For every 8-bit mask, the shuffle that gathers the bytes it marks to the front, in order, and
// (byte 8) how many there are.
struct Gather {
    alignas(16) uint8_t at[16];
};
struct Gathers {
    Gather of[256];
    constexpr Gathers() : of{} {
        for (int m = 0; m < 256; ++m) {
            int n = 0;
            for (int i = 0; i < 8; ++i)
                if (m >> i & 1) of[m].at[n++] = uint8_t(i);
            for (int i = n; i < 8; ++i) of[m].at[i] = 0x80; // stores 0
            of[m].at[8] = uint8_t(n);
            for (int i = 9; i < 16; ++i) of[m].at[i] = 0x80;
        }
    }
};
static constexpr Gathers GATHERS;

// What the blocks of a line pass on: the last end coded (-1 before the line's first byte), and
// the stretch under way at the next block as 65 - its bytes so far, at least 1.
struct LineState {
    int32_t last_end;
    uint8_t carry;
};

static inline uint8_t carry_for(int32_t bytes_so_far) {
    int32_t c = 65 - bytes_so_far;
    return uint8_t(c < 1 ? 1 : c);
}

// Gathers the kept bytes of the four codes in the low half of `codes` to o; returns the end.
__attribute__((target("ssse3"))) static inline uint8_t* gather4(uint8_t* o, __m128i codes,
                                                                unsigned keep) {
    const Gather& g = GATHERS.of[keep & 0xFFu];
    __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(g.at));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(codes, shuffle));
    return o + g.at[8];
}

// Codes the stretches that end in the 16 bytes `here` at b + at, lanes below `skip` coded
// already. next and prev are the bytes after and before each; the last lane of the line's last
// block (`last_block`) ends a stretch whatever next says.
//
// A stretch's length at each byte: the stretch starting at lane j is marked j + 65, and the
// greatest mark at or before each lane, or the carry for a stretch that began before the block,
// is its start; a carry of 1 (for 64 bytes or more) makes every length it gives longer than 63.
// The code of a stretch of n bytes ending at a byte v is then, as code_stretch makes it, v alone
// when n is 1 and v is under 0x40, otherwise the count and v; each lane's code is its two bytes
// and which of them to keep (none where no stretch ends).
__attribute__((target("ssse3"))) static inline uint8_t*
code_block(uint8_t* o, const uint8_t* b, uint32_t at, __m128i here, __m128i next, __m128i prev,
           unsigned skip, bool last_block, LineState* state) {
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i lanes65 = _mm_add_epi8(lanes, _mm_set1_epi8(65));
    const __m128i one = _mm_set1_epi8(1);
    __m128i starts = _mm_andnot_si128(_mm_cmpeq_epi8(here, prev), lanes65);
    __m128i start = _mm_max_epu8(starts, _mm_slli_si128(starts, 1));
    start = _mm_max_epu8(start, _mm_slli_si128(start, 2));
    start = _mm_max_epu8(start, _mm_slli_si128(start, 4));
    start = _mm_max_epu8(start, _mm_slli_si128(start, 8));
    start = _mm_max_epu8(start, _mm_set1_epi8(char(state->carry)));
    __m128i length = _mm_sub_epi8(_mm_add_epi8(lanes65, one), start);

    __m128i ends = _mm_andnot_si128(_mm_cmpeq_epi8(here, next), _mm_set1_epi8(-1));
    if (last_block) ends = _mm_or_si128(ends, _mm_slli_si128(_mm_set1_epi8(-1), 15));
    ends = _mm_and_si128(ends, _mm_cmpgt_epi8(lanes, _mm_set1_epi8(char(skip - 1))));
    unsigned end_marks = unsigned(_mm_movemask_epi8(ends));
    __m128i too_long = _mm_cmpgt_epi8(length, _mm_set1_epi8(char(PCX_MAX_RUN)));
    if (_mm_movemask_epi8(_mm_and_si128(too_long, ends))) { // long stretches only
        for (unsigned e = end_marks; e; e &= e - 1) {
            uint32_t end = at + uint32_t(__builtin_ctz(e));
            o = code_stretch(o, b[end], uint32_t(int32_t(end) - state->last_end));
            state->last_end = int32_t(end);
        }
    } else {
        __m128i low =
            _mm_cmpeq_epi8(_mm_and_si128(here, _mm_set1_epi8(char(0xC0))), _mm_setzero_si128());
        __m128i alone = _mm_and_si128(_mm_cmpeq_epi8(length, one), low);
        __m128i count = _mm_or_si128(length, _mm_set1_epi8(char(PCX_COUNT_BITS)));
        __m128i first = _mm_or_si128(_mm_and_si128(alone, here), _mm_andnot_si128(alone, count));
        __m128i both = _mm_andnot_si128(alone, ends);
        unsigned keep_lo = unsigned(_mm_movemask_epi8(_mm_unpacklo_epi8(ends, both)));
        unsigned keep_hi = unsigned(_mm_movemask_epi8(_mm_unpackhi_epi8(ends, both)));
        __m128i codes_lo = _mm_unpacklo_epi8(first, here);
        __m128i codes_hi = _mm_unpackhi_epi8(first, here);
        o = gather4(o, codes_lo, keep_lo);
        o = gather4(o, _mm_srli_si128(codes_lo, 8), keep_lo >> 8);
        o = gather4(o, codes_hi, keep_hi);
        o = gather4(o, _mm_srli_si128(codes_hi, 8), keep_hi >> 8);
        if (end_marks) state->last_end = int32_t(at + 31 - uint32_t(__builtin_clz(end_marks)));
    }
    return o;
}

// Whole blocks while the byte after the block is in the line, then the line's last 16 bytes,
// which may overlap the block before.
__attribute__((target("ssse3"))) static size_t code_line_shuffled(const uint8_t* b, uint32_t k,
                                                                  bool filler, uint8_t* out) {
    uint8_t* o = out;
    LineState state{-1, 65}; // the first byte starts a stretch, whatever the lane before says
    uint32_t blocks = (k - 1) / 16;
    unsigned before_last = 0;     // the end marks of the last whole block
    int32_t end_before_last = -1; // the last end before it
    for (uint32_t i = 0; i < blocks; ++i) {
        uint32_t at = 16 * i;
        auto* from = reinterpret_cast<const __m128i*>(b + at);
        __m128i here = _mm_loadu_si128(from);
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 1));
        __m128i prev = at ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at - 1))
                          : _mm_slli_si128(here, 1);
        end_before_last = state.last_end;
        o = code_block(o, b, at, here, next, prev, 0, false, &state);
        before_last = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next))) ^ 0xFFFFu;
        state.carry = carry_for(int32_t(at) + 15 - state.last_end);
    }
    // The last block's carry counts from its own first byte, which may lie in the block before.
    uint32_t at = k - 16, skip = 16 * blocks - at;
    unsigned earlier = before_last & ((1u << (16 - skip)) - 1);
    int32_t end_before = earlier ? int32_t(16 * blocks - 16 + 31 - uint32_t(__builtin_clz(earlier)))
                                 : end_before_last;
    state.carry = carry_for(int32_t(at) - 1 - end_before);
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at - 1));
    o = code_block(o, b, at, here, _mm_srli_si128(here, 1), prev, skip, true, &state);
    if (filler) {
        *o++ = PCX_COUNT_BITS | 1;
        *o++ = 0;
    }
    return size_t(o - out);
}

size_t pcx_code_line(const uint8_t* b, uint32_t k, bool filler, uint8_t* out, uint64_t* scratch) {
    if (k >= PCX_SHUFFLED_SHORTEST && processor_has_ssse3())
        return code_line_shuffled(b, k, filler, out);
    return pcx_code_line_marked(b, k, filler, out, scratch);
}

#else

size_t pcx_code_line(const uint8_t* b, uint32_t k, bool filler, uint8_t* out, uint64_t* scratch) {
    return pcx_code_line_marked(b, k, filler, out, scratch);
}

#endif
