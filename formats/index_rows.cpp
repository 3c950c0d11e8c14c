#include "formats/index_rows.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
