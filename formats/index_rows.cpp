#include "formats/index_rows.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "formats/processor.h"
#include "image/image_store.h"
#include "image/palette.h"

// A byte with its bits in the opposite order: the store keeps the leftmost pixel in the high bit.
static constexpr std::array<uint8_t, 256> REVERSED = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b)
            if (v >> b & 1) r = uint8_t(r | (0x80 >> b));
        t[size_t(v)] = r;
    }
    return t;
}();

// An index other than 0 and 15 has one of bits 1 to 3 set once 1 is added: 0 + 1 and 15 + 1
// have none of them.
static inline uint32_t colourful(uint8_t index) {
    return uint32_t(uint8_t(index + 1) & 0x0E);
}

int planes_from_indices(const uint8_t* indices, uint32_t width, uint8_t* const planes[4]) {
    uint32_t x = 0;
    uint32_t colour = 0;
#if defined(__SSE2__)
    // Sixteen pixels a step: bit p of each index moved to the top of its byte and gathered.
    __m128i seen = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1), middle_bits = _mm_set1_epi8(0x0E);
    for (; x + 16 <= width; x += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + x));
        seen = _mm_or_si128(seen, _mm_and_si128(_mm_add_epi8(v, one), middle_bits));
        uint32_t at = x / 8;
        uint32_t m3 = uint32_t(_mm_movemask_epi8(_mm_slli_epi16(v, 4)));
        uint32_t m2 = uint32_t(_mm_movemask_epi8(_mm_slli_epi16(v, 5)));
        uint32_t m1 = uint32_t(_mm_movemask_epi8(_mm_slli_epi16(v, 6)));
        uint32_t m0 = uint32_t(_mm_movemask_epi8(_mm_slli_epi16(v, 7)));
        planes[0][at] = REVERSED[m0 & 0xFF], planes[0][at + 1] = REVERSED[m0 >> 8];
        planes[1][at] = REVERSED[m1 & 0xFF], planes[1][at + 1] = REVERSED[m1 >> 8];
        planes[2][at] = REVERSED[m2 & 0xFF], planes[2][at + 1] = REVERSED[m2 >> 8];
        planes[3][at] = REVERSED[m3 & 0xFF], planes[3][at + 1] = REVERSED[m3 >> 8];
    }
    colour = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(seen, _mm_setzero_si128()))) != 0xFFFF;
#endif
    // The rest, a byte of eight pixels at a time; the last byte's bits past the width stay 0.
    for (; x < width; x += 8) {
        uint32_t n = width - x < 8 ? width - x : 8;
        uint8_t bits[4] = {0, 0, 0, 0};
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t v = indices[x + i];
            colour |= colourful(v);
            uint8_t at = uint8_t(0x80 >> i);
            for (int p = 0; p < 4; ++p)
                if (v >> p & 1) bits[p] = uint8_t(bits[p] | at);
        }
        for (int p = 0; p < 4; ++p) planes[p][x / 8] = bits[p];
    }
    return colour ? 1 : 0;
}

void value_indices_begin(ValueIndices* t) {
    std::memset(t->plane_bits, 0, sizeof t->plane_bits);
    for (uint32_t v = 0; v < 256; ++v)
        for (int p = 0; p < 4; ++p)
            if (t->index_of[v] >> p & 1) t->plane_bits[p][v / 8] |= uint8_t(1u << (v % 8));
}

// From `from` on: each pixel's index spread so that its bit p lands in byte p of a word (the
// product's four copies of the index, 7 bits apart, never overlap), eight pixels shifted into
// the word from the right.
static int values_from(const uint8_t* values, uint32_t from, uint32_t width, const ValueIndices& t,
                       uint8_t* const planes[4]) {
    uint32_t colour = 0;
    for (uint32_t x = from; x < width; x += 8) {
        uint32_t n = width - x < 8 ? width - x : 8;
        uint32_t word = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t v = t.index_of[values[x + i]];
            colour |= colourful(v);
            word = word << 1 | ((v * 0x204081u) & 0x01010101u);
        }
        word <<= 8 - n; // the bits past the width stay 0
        for (int p = 0; p < 4; ++p) planes[p][x / 8] = uint8_t(word >> (8 * p));
    }
    return colour ? 1 : 0;
}

int planes_from_values_plain(const uint8_t* values, uint32_t width, const ValueIndices& t,
                             uint8_t* const planes[4]) {
    return values_from(values, 0, width, t, planes);
}

#if defined(__SSE2__)
// Sixteen values a step: each plane's bit of a value is bit v % 8 of byte v / 8 of its 32 bytes,
// found by two shuffles (the first 16 bytes for values below 128, the last 16 for the others:
// a shuffle index with its top bit set gives 0) and a test of the bit. The values are reversed in
// each half first, so that the mask of the sixteen tests holds the leftmost pixel in bit 7 of
// each byte, as the store does. A pixel is neither black nor white where its four plane bits are
// not all equal.
alignas(16) static constexpr uint8_t REVERSE_EIGHTS[16] = {7,  6,  5,  4,  3,  2,  1, 0,
                                                           15, 14, 13, 12, 11, 10, 9, 8};
alignas(16) static constexpr uint8_t BIT_OF[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                   1, 2, 4, 8, 16, 32, 64, 128};

__attribute__((target("ssse3"))) static uint32_t values_by_16(const uint8_t* values, uint32_t width,
                                                              const ValueIndices& t,
                                                              uint8_t* const planes[4],
                                                              uint32_t* colour) {
    auto load = [](const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    __m128i low[4], high[4];
    for (int p = 0; p < 4; ++p)
        low[p] = load(t.plane_bits[p]), high[p] = load(t.plane_bits[p] + 16);
    const __m128i reverse = load(REVERSE_EIGHTS), bit_of = load(BIT_OF);
    const __m128i top = _mm_set1_epi8(char(0x80)), seven = _mm_set1_epi8(7);
    uint32_t seen = 0, x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i v = _mm_shuffle_epi8(load(values + x), reverse);
        __m128i byte = _mm_and_si128(_mm_srli_epi16(v, 3), _mm_set1_epi8(0x0F));
        __m128i upper = _mm_and_si128(v, top);
        __m128i at_low = _mm_or_si128(byte, upper),
                at_high = _mm_or_si128(byte, _mm_xor_si128(upper, top));
        __m128i bit = _mm_shuffle_epi8(bit_of, _mm_and_si128(v, seven));
        uint32_t m[4];
        for (int p = 0; p < 4; ++p) {
            __m128i b =
                _mm_or_si128(_mm_shuffle_epi8(low[p], at_low), _mm_shuffle_epi8(high[p], at_high));
            m[p] = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(b, bit), bit)));
            planes[p][x / 8] = uint8_t(m[p]);
            planes[p][x / 8 + 1] = uint8_t(m[p] >> 8);
        }
        seen |= (m[0] ^ m[1]) | (m[0] ^ m[2]) | (m[0] ^ m[3]);
    }
    *colour = seen;
    return x;
}

// The same, 32 values a step; the tables stand in both halves of the registers, since a shuffle
// stays within its half.
__attribute__((target("avx2"))) static inline __m256i both(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) static uint32_t values_by_32(const uint8_t* values, uint32_t width,
                                                             const ValueIndices& t,
                                                             uint8_t* const planes[4],
                                                             uint32_t* colour) {
    __m256i low[4], high[4];
    for (int p = 0; p < 4; ++p)
        low[p] = both(t.plane_bits[p]), high[p] = both(t.plane_bits[p] + 16);
    const __m256i reverse = both(REVERSE_EIGHTS), bit_of = both(BIT_OF);
    const __m256i top = _mm256_set1_epi8(char(0x80)), seven = _mm256_set1_epi8(7);
    uint32_t seen = 0, x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i v = _mm256_shuffle_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + x)), reverse);
        __m256i byte = _mm256_and_si256(_mm256_srli_epi16(v, 3), _mm256_set1_epi8(0x0F));
        __m256i upper = _mm256_and_si256(v, top);
        __m256i at_low = _mm256_or_si256(byte, upper);
        __m256i at_high = _mm256_or_si256(byte, _mm256_xor_si256(upper, top));
        __m256i bit = _mm256_shuffle_epi8(bit_of, _mm256_and_si256(v, seven));
        uint32_t m[4];
        for (int p = 0; p < 4; ++p) {
            __m256i b = _mm256_or_si256(_mm256_shuffle_epi8(low[p], at_low),
                                        _mm256_shuffle_epi8(high[p], at_high));
            m[p] = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(b, bit), bit)));
            std::memcpy(planes[p] + x / 8, &m[p], 4); // the bytes in order: little-endian
        }
        seen |= (m[0] ^ m[1]) | (m[0] ^ m[2]) | (m[0] ^ m[3]);
    }
    *colour = seen;
    return x;
}
#endif

int planes_from_values(const uint8_t* values, uint32_t width, const ValueIndices& t,
                       uint8_t* const planes[4]) {
    uint32_t x = 0, seen = 0;
#if defined(__SSE2__)
    if (width >= 32 && processor_has_avx2())
        x = values_by_32(values, width, t, planes, &seen);
    else if (processor_has_ssse3())
        x = values_by_16(values, width, t, planes, &seen);
#endif
    return values_from(values, x, width, t, planes) | (seen ? 1 : 0);
}

void deep_palette_set() {
    palette_clear();
    for (uint16_t i = 0; i < PALETTE_SIZE; ++i)
        palette_set(i, default_palette[3 * i], default_palette[3 * i + 1],
                    default_palette[3 * i + 2]);
}

void deep_keep_black_and_white() {
    image_keep_first_plane();
    palette_clear();
    palette_set(0, 0, 0, 0);
    palette_set(1, 255, 255, 255);
}
