// The rule needs no table and no distances. Colours 0 to 7 are {0, 170}³ and 8 to 15 are
// {85, 255}³, each with red in bit 2 of its index, green in bit 1 and blue in bit 0, so the
// squared distance to a colour of one half is a sum of one term a channel, each chosen freely:
//
//   In the low half a channel c is nearest 170 when c > 85 and 0 otherwise (at 85 the two are
//   equally near and the bit stays 0, which is the lower index of the tie); in the high half it
//   is nearest 255 when c > 170 and 85 otherwise (the tie at 170 the same). Choosing each bit
//   lowest among equals chooses the lowest index among the half's equally near colours.
//
//   Which half: write c = 85 + d and u = |d| (0 to 170). The low half's levels are 85 − 85 and
//   85 + 85, and the nearer is min(|d + 85|, |d − 85|) = |u − 85| =: w (0 to 85) away. The high
//   half's are 85 and 85 + 170: 85 is u away and 255 is |170 − d|, which is less only for d
//   above 85, where it is 170 − u; so the nearer is min(u, 170 − u) = 85 − w away. The low half
//   is nearer in the channel by w² − (85 − w)² = 85 (2w − 85), and over the three channels it is
//   nearer, or as near, exactly when 2W ≤ 255, W = w_r + w_g + w_b: when W ≤ 127. 2W is even,
//   so it never equals 255 and the halves never tie; and W is at most 255, so it fits a byte,
//   where W ≥ 128 is its top bit.
#include "formats/colour_rule.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "formats/processor.h"
#include "image/palette.h"

namespace {

inline uint32_t folded(uint32_t c) { // w above
    uint32_t u = c > 85 ? c - 85 : 85 - c;
    return u > 85 ? u - 85 : 85 - u;
}

inline uint8_t nearest(uint32_t r, uint32_t g, uint32_t b) {
    uint32_t high = (folded(r) + folded(g) + folded(b)) >> 7; // 1 for the high half
    uint32_t middle = 85 + 85 * high; // between the half's two levels of a channel
    return uint8_t(high << 3 | uint32_t(r > middle) << 2 | uint32_t(g > middle) << 1 |
                   uint32_t(b > middle));
}

#if defined(__SSE2__)
// The same on sixteen pixels, a byte a channel.
inline __m128i folded_16(__m128i c) {
    const __m128i k85 = _mm_set1_epi8(85);
    __m128i u = _mm_or_si128(_mm_subs_epu8(c, k85), _mm_subs_epu8(k85, c));
    return _mm_or_si128(_mm_subs_epu8(u, k85), _mm_subs_epu8(k85, u));
}

inline __m128i nearest_16(__m128i r, __m128i g, __m128i b) {
    __m128i sum = _mm_add_epi8(_mm_add_epi8(folded_16(r), folded_16(g)), folded_16(b));
    __m128i high = _mm_cmplt_epi8(sum, _mm_setzero_si128()); // the top bit set
    __m128i middle = _mm_add_epi8(_mm_set1_epi8(85), _mm_and_si128(high, _mm_set1_epi8(85)));
    // c > middle exactly where the lesser of the two is not c.
    auto above = [middle](__m128i c, char bit) {
        return _mm_andnot_si128(_mm_cmpeq_epi8(_mm_min_epu8(c, middle), c), _mm_set1_epi8(bit));
    };
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(high, _mm_set1_epi8(8)), above(r, 4)),
                        _mm_or_si128(above(g, 2), above(b, 1)));
}

inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Shuffle masks that take channel C of sixteen pixels of STEP bytes from the STEP sixteen-byte
// loads that hold them: mask k takes from load k, 0x80 elsewhere (a zero).
template <int STEP> struct ChannelMasks {
    alignas(16) uint8_t m[3][STEP][16];
    constexpr ChannelMasks() : m{} {
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < STEP; ++k)
                for (int i = 0; i < 16; ++i) {
                    int at = STEP * i + c;
                    m[c][k][i] = uint8_t(at / 16 == k ? at % 16 : 0x80);
                }
    }
};
template <int STEP> constexpr ChannelMasks<STEP> CHANNEL_MASKS{};

template <int STEP>
__attribute__((target("ssse3"))) inline __m128i channel_16(const __m128i* v, int c) {
    const auto& masks = CHANNEL_MASKS<STEP>.m[c];
    __m128i x = _mm_setzero_si128();
    for (int k = 0; k < STEP; ++k)
        x = _mm_or_si128(
            x, _mm_shuffle_epi8(v[k], _mm_load_si128(reinterpret_cast<const __m128i*>(masks[k]))));
    return x;
}

// RED is the byte of a pixel that holds its red: 2 in blue, green, red order, 0 in red, green,
// blue.
template <int STEP, int RED = 2>
__attribute__((target("ssse3"))) uint32_t pixels_by_16(const uint8_t* bgr, uint32_t n,
                                                       uint8_t* out) {
    uint32_t x = 0;
    for (; x + 16 <= n; x += 16, bgr += 16 * STEP) {
        __m128i v[STEP];
        for (int k = 0; k < STEP; ++k) v[k] = load16(bgr + 16 * k);
        __m128i i = nearest_16(channel_16<STEP>(v, RED), channel_16<STEP>(v, 1),
                               channel_16<STEP>(v, 2 - RED));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), i);
    }
    return x;
}
#endif

} // namespace

uint8_t nearest_default_colour(uint8_t r, uint8_t g, uint8_t b) {
    return nearest(r, g, b);
}

uint8_t widen_field(uint32_t v, int bits) {
    if (bits <= 0) return 0; // a field of no bits holds nothing
    uint64_t top = bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    if (v > top) v = uint32_t(top);
    return uint8_t((uint64_t(v) * 255 + top / 2) / top);
}

void nearest_colours_of_lines_plain(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                    uint32_t n, uint8_t* out) {
    for (uint32_t x = 0; x < n; ++x) out[x] = nearest(r[x], g[x], b[x]);
}

void nearest_colours_of_pixels_plain(const uint8_t* bgr, uint32_t step, uint32_t n, uint8_t* out) {
    for (uint32_t x = 0; x < n; ++x, bgr += step) out[x] = nearest(bgr[2], bgr[1], bgr[0]);
}

void nearest_colours_of_rgb_plain(const uint8_t* rgb, uint32_t n, uint8_t* out) {
    for (uint32_t x = 0; x < n; ++x, rgb += 3) out[x] = nearest(rgb[0], rgb[1], rgb[2]);
}

void nearest_colours_of_lines(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint32_t n,
                              uint8_t* out) {
    uint32_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= n; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         nearest_16(load16(r + x), load16(g + x), load16(b + x)));
#endif
    nearest_colours_of_lines_plain(r + x, g + x, b + x, n - x, out + x);
}

void nearest_colours_of_pixels(const uint8_t* bgr, uint32_t step, uint32_t n, uint8_t* out) {
    uint32_t x = 0;
#if defined(__SSE2__)
    if (processor_has_ssse3())
        x = step == 3 ? pixels_by_16<3>(bgr, n, out) : pixels_by_16<4>(bgr, n, out);
#endif
    nearest_colours_of_pixels_plain(bgr + size_t(x) * step, step, n - x, out + x);
}

void nearest_colours_of_rgb(const uint8_t* rgb, uint32_t n, uint8_t* out) {
    uint32_t x = 0;
#if defined(__SSE2__)
    if (processor_has_ssse3()) x = pixels_by_16<3, 0>(rgb, n, out);
#endif
    nearest_colours_of_rgb_plain(rgb + size_t(x) * 3, n - x, out + x);
}
