// The PCX decoder for processors with AVX2: sixteen coded bytes a step, whatever codes they hold,
// so that no step waits for the lengths of the one before. A step finds its count bytes (and
// whether its last byte is a count whose value opens the next step), gives every byte the number
// of bytes it makes (1 for a single byte, 0 for a count, the count for a value), sums them along
// the step, and makes its 64 output bytes by one shuffle of the sixteen: output byte o comes from
// the first coded byte whose running sum passes o, found by a binary search on all 64 at once.
// Two steps go at once, one in each half of the registers, the second half's output placed
// where the first's ends; a pair that makes more than 64 bytes in either half (one in fifteen in
// busy pictures) goes code by code, and the last coded bytes, fewer than 32, byte by byte.
#include "formats/pcx_runs.h"
#include "formats/processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

constexpr size_t STEP = 16;
constexpr uint32_t MOST_SHUFFLED = 64;
// Two steps make at most 16 runs of 63 and store 64 bytes past the start of the last.
static_assert(PCX_DECODE_WRITE_SLACK >= 16 * PCX_MAX_RUN + 64);

// The steps' running sums, one step in each half, as the binary search below probes them:
// sums[at + 7], sums[at + 3], sums[at + 1] and sums[at] are each a shuffle of one of these by
// `at`.
struct Probes {
    __m256i eighth, from_fourth, from_second, from_first;
};

__attribute__((target("avx2"))) static inline Probes probes_of(__m256i sums) {
    return Probes{_mm256_shuffle_epi8(sums, _mm256_set1_epi8(7)), _mm256_srli_si256(sums, 3),
                  _mm256_srli_si256(sums, 1), sums};
}

// For each output byte o (its place plus one in `above`), how many of the step's running sums
// are at most o: the coded byte it comes from.
__attribute__((target("avx2"))) static inline __m256i source_of(const Probes& p, __m256i above) {
    __m256i at = _mm256_and_si256(_mm256_cmpgt_epi8(above, p.eighth), _mm256_set1_epi8(8));
    __m256i past = _mm256_cmpgt_epi8(above, _mm256_shuffle_epi8(p.from_fourth, at));
    at = _mm256_add_epi8(at, _mm256_and_si256(past, _mm256_set1_epi8(4)));
    past = _mm256_cmpgt_epi8(above, _mm256_shuffle_epi8(p.from_second, at));
    at = _mm256_add_epi8(at, _mm256_and_si256(past, _mm256_set1_epi8(2)));
    past = _mm256_cmpgt_epi8(above, _mm256_shuffle_epi8(p.from_first, at));
    return _mm256_sub_epi8(at, past);
}

// Thirty-two bits to thirty-two bytes, 0xFF where the bit is set.
__attribute__((target("avx2"))) static inline __m256i bytes_of(uint32_t bits) {
    const __m256i bit =
        _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                         32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i quarters = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                              2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(int(bits)), quarters);
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// A pair of steps that makes too much for the shuffles: its single bytes and runs one by one, each
// as a run (a single byte is a run of 1), 64 bytes stored whatever its length.
__attribute__((target("avx2"))) static inline uint8_t*
decode_step_by_codes(uint8_t* o, const uint8_t* bytes, const uint8_t* lengths, unsigned made_of) {
    for (unsigned m = made_of; m; m &= m - 1) {
        unsigned k = unsigned(__builtin_ctz(m));
        __m256i fill = _mm256_set1_epi8(char(bytes[k]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), fill);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), fill);
        o += lengths[k];
    }
    return o;
}

__attribute__((target("avx2"))) PcxDecoded pcx_decode_expanding(const uint8_t* in, size_t n,
                                                                uint8_t* out, size_t want) {
    unsigned value_first = 0; // the last byte of the step before was a count
    size_t i = 0;
    uint8_t* o = out;
    __m256i last_two = _mm256_setzero_si256(); // the steps before's bytes
    while (i + 2 * STEP <= n && size_t(o - out) < want) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        uint32_t high =
            uint32_t(_mm256_movemask_epi8(_mm256_and_si256(x, _mm256_slli_epi16(x, 1))));
        uint32_t counts = uint32_t(pcx_count_bytes(high & ~value_first));
        uint32_t values = (counts << 1) | value_first;
        uint32_t singles = ~(counts | values);
        __m256i before = _mm256_alignr_epi8(x, _mm256_permute2x128_si256(last_two, x, 0x21), 15);
        last_two = x;
        value_first = counts >> 31;

        __m256i lengths = _mm256_or_si256(
            _mm256_and_si256(bytes_of(values), _mm256_and_si256(before, _mm256_set1_epi8(0x3F))),
            _mm256_and_si256(bytes_of(singles), _mm256_set1_epi8(1)));
        // What each half makes, summed at once (the stores' places wait for it), and the
        // running sums within each half.
        __m256i sums8 = _mm256_sad_epu8(lengths, _mm256_setzero_si256());
        __m256i halves = _mm256_add_epi64(sums8, _mm256_srli_si256(sums8, 8));
        uint32_t first_total = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(halves)));
        uint32_t second_total = uint32_t(_mm256_extract_epi32(halves, 4));
        __m256i made = lengths;
        made = _mm256_adds_epu8(made, _mm256_slli_si256(made, 1));
        made = _mm256_adds_epu8(made, _mm256_slli_si256(made, 2));
        made = _mm256_adds_epu8(made, _mm256_slli_si256(made, 4));
        made = _mm256_adds_epu8(made, _mm256_slli_si256(made, 8));
        if ((first_total > MOST_SHUFFLED) | (second_total > MOST_SHUFFLED)) {
            alignas(32) uint8_t bytes[2 * STEP], length_bytes[2 * STEP];
            _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), x);
            _mm256_store_si256(reinterpret_cast<__m256i*>(length_bytes), lengths);
            o = decode_step_by_codes(o, bytes, length_bytes, values | singles);
        } else {
            // Every sum is at most 64 here, so the signed comparisons hold.
            Probes probes = probes_of(made);
            const __m256i above_each =
                _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4,
                                 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
            __m256i out_of[4];
            for (int q = 0; q < 4; ++q) {
                __m256i above = _mm256_add_epi8(above_each, _mm256_set1_epi8(char(16 * q)));
                out_of[q] = _mm256_shuffle_epi8(x, source_of(probes, above));
            }
            // The first half's bytes past its end are scratch that the second half's cover.
            for (int q = 0; q < 4; ++q)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * q),
                                 _mm256_castsi256_si128(out_of[q]));
            uint8_t* second = o + first_total;
            for (int q = 0; q < 4; ++q)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 16 * q),
                                 _mm256_extracti128_si256(out_of[q], 1));
            o = second + second_total;
        }
        i += 2 * STEP;
    }
    // A count at the end of the last pair is taken again with its value, by the next call or
    // byte by byte below.
    i -= value_first;
    size_t made = size_t(o - out);
    if (made >= want) return PcxDecoded{i, made};
    PcxDecoded tail = pcx_decode_bytewise(in + i, n - i, o, want - made);
    return PcxDecoded{i + tail.taken, made + tail.made};
}

bool pcx_decode_expanding_here() {
    return processor_has_avx2();
}

#else

PcxDecoded pcx_decode_expanding(const uint8_t* in, size_t n, uint8_t* out, size_t want) {
    return pcx_decode_blocks(in, n, out, want);
}

bool pcx_decode_expanding_here() {
    return false;
}

#endif
