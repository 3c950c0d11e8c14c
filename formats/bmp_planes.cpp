// 4-bit bitmap rows and bit planes. A row byte holds two pixels, the left one in the high nibble,
// and a nibble's bit k is the pixel's bit in plane k; a plane byte holds eight pixels, the left
// one in bit 7. So plane byte j of every plane makes row bytes 4j to 4j + 3.
//
// With SSE2, sixteen plane bytes of each plane and their 64 row bytes are made from each other at
// once, by trading bits between planes step by step (trade_all); the table forms take the rest
// of a row and serve machines without SSE2.
#include <array>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "formats/bmp.h"
#include "formats/bmp_planes.h"
#include "formats/processor.h"

namespace {

// One row byte (two pixels) to the 2 bits it gives each plane: plane k's bits are byte k of the
// word, the left pixel in bit 1.
constexpr std::array<uint32_t, 256> make_split_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t left = (b >> (4 + k)) & 1, right = (b >> k) & 1;
            v |= ((left << 1) | right) << (8 * k);
        }
        t[b] = v;
    }
    return t;
}

// One plane byte (eight pixels) to the four row bytes it touches, as bit 0 of each nibble: row
// byte i is byte i of the word.
constexpr std::array<uint32_t, 256> make_join_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t x = 0; x < 256; ++x) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t left = (x >> (7 - 2 * i)) & 1, right = (x >> (6 - 2 * i)) & 1;
            v |= ((left << 4) | right) << (8 * i);
        }
        t[x] = v;
    }
    return t;
}

constexpr std::array<uint32_t, 256> SPLIT = make_split_table();
constexpr std::array<uint32_t, 256> JOIN = make_join_table();

// GCC's vectoriser turns the split's table look-ups into emulated gathers that take three times
// as long as the plain loop (measured on 640 × 480 rows); the join gains from it.
#if defined(__GNUC__) && !defined(__clang__)
#define BMP_NO_VECTORS __attribute__((optimize("no-tree-vectorize")))
#else
#define BMP_NO_VECTORS
#endif

// The planes given, as a prefix of the four: a picture of n planes has planes 0 to n - 1.
template <typename P> int planes_given(P const planes[4]) {
    int n = 0;
    while (n < 4 && planes[n]) ++n;
    return n;
}

// Plane bytes j from row bytes 4j .. 4j + 3, for j from `from` on, and the other way round; a
// table look-up a byte, the loops made for a fixed number of planes so that the inner work has
// no tests. (The plane addresses are copied first: a byte store may alias the array that holds
// them.)
template <int PLANES>
BMP_NO_VECTORS void split_by_table(const uint8_t* row, uint32_t from, uint32_t k,
                                   uint8_t* const planes[4]) {
    uint8_t* out[4] = {planes[0], planes[1], planes[2], planes[3]};
    row += 4 * size_t(from);
    for (uint32_t j = from; j < k; ++j, row += 4) {
        // Four row bytes make one byte of every plane; each lane of v stays within its byte.
        uint32_t v =
            (SPLIT[row[0]] << 6) | (SPLIT[row[1]] << 4) | (SPLIT[row[2]] << 2) | SPLIT[row[3]];
        for (int p = 0; p < PLANES; ++p) out[p][j] = uint8_t(v >> (8 * p));
    }
}

template <int PLANES>
void join_by_table(const uint8_t* const planes[4], uint32_t from, uint32_t k, uint8_t* row) {
    const uint8_t* in[4] = {planes[0], planes[1], planes[2], planes[3]};
    row += 4 * size_t(from);
    for (uint32_t j = from; j < k; ++j, row += 4) {
        uint32_t v = 0;
        for (int p = 0; p < PLANES; ++p) v |= JOIN[in[p][j]] << p;
        row[0] = uint8_t(v);
        row[1] = uint8_t(v >> 8);
        row[2] = uint8_t(v >> 16);
        row[3] = uint8_t(v >> 24);
    }
}

#if defined(__SSE2__)
inline __m128i bytes_of(uint8_t b) {
    return _mm_set1_epi8(char(b));
}

// x keeps its bits of `mask` and takes y's (moved down by n) for the others; y keeps its bits
// outside `mask` and takes x's others (moved up by n). The masks are halves of a byte n places
// apart, so that nothing moves across a byte. Done twice, it gives x and y back.
inline void trade(__m128i* x, __m128i* y, uint8_t mask, int n) {
    __m128i high = bytes_of(mask), low = bytes_of(uint8_t(~mask));
    __m128i from_y = _mm_and_si128(_mm_srli_epi16(*y, n), low);
    __m128i from_x = _mm_and_si128(_mm_slli_epi16(*x, n), high);
    *x = _mm_or_si128(_mm_and_si128(*x, high), from_y);
    *y = _mm_or_si128(_mm_and_si128(*y, low), from_x);
}

// Sixteen plane bytes of each plane (x0 .. x3) and the row bytes a, b, c, d of each (row bytes
// 4j, 4j + 1, 4j + 2, 4j + 3 for plane byte j: pixels 0 and 1, 2 and 3, 4 and 5, 6 and 7), one
// made from the other by three rounds of trades, each undoing itself, so that the way back is
// the same trades the other way round:
//   x1, x0 -> left01, right01: bit 7 of left01 is plane 1's bit of pixel 0, bit 6 plane 0's,
//             bits 5 and 4 the same for pixel 2, and so on; right01 holds the odd pixels
//   left23, left01 -> left_ac, left_bd: the high nibble of left_ac is pixel 0's four bits, its
//             low nibble pixel 4's; left_bd holds pixels 2 and 6 (and the same for right)
//   left_ac, right_ac -> a, c and left_bd, right_bd -> b, d
// The registers end as x3 = a, x1 = b, x2 = c, x0 = d.
struct TradeStep {
    int x, y;
    uint8_t mask;
    int shift;
};
constexpr TradeStep TRADES[6] = {
    {1, 0, 0xAA, 1}, {3, 2, 0xAA, 1}, // planes 1 and 0, 3 and 2
    {3, 1, 0xCC, 2}, {2, 0, 0xCC, 2}, // left23, left01 -> left_ac, left_bd; the same for right
    {3, 2, 0xF0, 4}, {1, 0, 0xF0, 4}, // -> a, c and b, d
};

inline void trade_all(__m128i x[4]) {
    for (const TradeStep& t : TRADES) trade(&x[t.x], &x[t.y], t.mask, t.shift);
}

inline void untrade_all(__m128i x[4]) {
    for (int i = 5; i >= 0; --i)
        trade(&x[TRADES[i].x], &x[TRADES[i].y], TRADES[i].mask, TRADES[i].shift);
}

template <int PLANES> void join_16(const uint8_t* const in[4], size_t at, uint8_t* row) {
    __m128i x[4];
    for (int p = 0; p < 4; ++p)
        x[p] = p < PLANES ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[p] + at))
                          : _mm_setzero_si128();
    trade_all(x);
    __m128i a = x[3], b = x[1], c = x[2], d = x[0];
    // a, b, c, d of plane byte 0, then of plane byte 1, ...
    __m128i ab_low = _mm_unpacklo_epi8(a, b), ab_high = _mm_unpackhi_epi8(a, b);
    __m128i cd_low = _mm_unpacklo_epi8(c, d), cd_high = _mm_unpackhi_epi8(c, d);
    auto* out = reinterpret_cast<__m128i*>(row + 4 * at);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(ab_low, cd_low));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(ab_low, cd_low));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(ab_high, cd_high));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(ab_high, cd_high));
}

template <int PLANES> void split_16(const uint8_t* row, size_t at, uint8_t* const out[4]) {
    // The row bytes sorted into a, b, c, d by three rounds of interleaving.
    const auto* in = reinterpret_cast<const __m128i*>(row + 4 * at);
    __m128i v0 = _mm_loadu_si128(in), v1 = _mm_loadu_si128(in + 1);
    __m128i v2 = _mm_loadu_si128(in + 2), v3 = _mm_loadu_si128(in + 3);
    __m128i s0 = _mm_unpacklo_epi8(v0, v1), s1 = _mm_unpackhi_epi8(v0, v1);
    __m128i s2 = _mm_unpacklo_epi8(v2, v3), s3 = _mm_unpackhi_epi8(v2, v3);
    __m128i r0 = _mm_unpacklo_epi8(s0, s1), r1 = _mm_unpackhi_epi8(s0, s1);
    __m128i r2 = _mm_unpacklo_epi8(s2, s3), r3 = _mm_unpackhi_epi8(s2, s3);
    __m128i q0 = _mm_unpacklo_epi8(r0, r1), q1 = _mm_unpackhi_epi8(r0, r1); // a b, c d
    __m128i q2 = _mm_unpacklo_epi8(r2, r3), q3 = _mm_unpackhi_epi8(r2, r3);
    __m128i x[4] = {_mm_unpackhi_epi64(q1, q3), _mm_unpackhi_epi64(q0, q2),
                    _mm_unpacklo_epi64(q1, q3), _mm_unpacklo_epi64(q0, q2)}; // d, b, c, a
    untrade_all(x);
    for (int p = 0; p < PLANES; ++p)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[p] + at), x[p]);
}
#endif

#if defined(__SSE2__)
// The same trades on 32 plane bytes of each plane where the processor has AVX2: each half of
// the registers holds 16 of them, as join_16's do.
__attribute__((target("avx2"))) inline void trade(__m256i* x, __m256i* y, uint8_t mask, int n) {
    __m256i high = _mm256_set1_epi8(char(mask)), low = _mm256_set1_epi8(char(~mask));
    __m256i from_y = _mm256_and_si256(_mm256_srli_epi16(*y, n), low);
    __m256i from_x = _mm256_and_si256(_mm256_slli_epi16(*x, n), high);
    *x = _mm256_or_si256(_mm256_and_si256(*x, high), from_y);
    *y = _mm256_or_si256(_mm256_and_si256(*y, low), from_x);
}

__attribute__((target("avx2"))) inline void trade_all(__m256i x[4]) {
    for (const TradeStep& t : TRADES) trade(&x[t.x], &x[t.y], t.mask, t.shift);
}

__attribute__((target("avx2"))) inline void untrade_all(__m256i x[4]) {
    for (int i = 5; i >= 0; --i)
        trade(&x[TRADES[i].x], &x[TRADES[i].y], TRADES[i].mask, TRADES[i].shift);
}

template <int PLANES>
__attribute__((target("avx2"))) void join_32(const uint8_t* const in[4], size_t at, uint8_t* row) {
    __m256i x[4];
    for (int p = 0; p < 4; ++p)
        x[p] = p < PLANES ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[p] + at))
                          : _mm256_setzero_si256();
    trade_all(x);
    __m256i a = x[3], b = x[1], c = x[2], d = x[0];
    __m256i ab_low = _mm256_unpacklo_epi8(a, b), ab_high = _mm256_unpackhi_epi8(a, b);
    __m256i cd_low = _mm256_unpacklo_epi8(c, d), cd_high = _mm256_unpackhi_epi8(c, d);
    // Row bytes of plane bytes 0-3, 4-7, 8-11 and 12-15 in the first halves, 16-19 ... in the
    // second ones.
    __m256i q0 = _mm256_unpacklo_epi16(ab_low, cd_low), q1 = _mm256_unpackhi_epi16(ab_low, cd_low);
    __m256i q2 = _mm256_unpacklo_epi16(ab_high, cd_high);
    __m256i q3 = _mm256_unpackhi_epi16(ab_high, cd_high);
    auto* out = reinterpret_cast<__m256i*>(row + 4 * at);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(q0, q1, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
}

// 16 bytes at `in` and the 16 that lie 64 bytes after them.
__attribute__((target("avx2"))) inline __m256i halves_apart(const __m128i* in) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(in)),
                                   _mm_loadu_si128(in + 4), 1);
}

// split_16 on 32 plane bytes: the first halves of the registers take row bytes 0-63, the second
// halves 64-127.
template <int PLANES>
__attribute__((target("avx2"))) void split_32(const uint8_t* row, size_t at,
                                              uint8_t* const out[4]) {
    const auto* in = reinterpret_cast<const __m128i*>(row + 4 * at);
    __m256i v0 = halves_apart(in), v1 = halves_apart(in + 1);
    __m256i v2 = halves_apart(in + 2), v3 = halves_apart(in + 3);
    __m256i s0 = _mm256_unpacklo_epi8(v0, v1), s1 = _mm256_unpackhi_epi8(v0, v1);
    __m256i s2 = _mm256_unpacklo_epi8(v2, v3), s3 = _mm256_unpackhi_epi8(v2, v3);
    __m256i r0 = _mm256_unpacklo_epi8(s0, s1), r1 = _mm256_unpackhi_epi8(s0, s1);
    __m256i r2 = _mm256_unpacklo_epi8(s2, s3), r3 = _mm256_unpackhi_epi8(s2, s3);
    __m256i q0 = _mm256_unpacklo_epi8(r0, r1), q1 = _mm256_unpackhi_epi8(r0, r1);
    __m256i q2 = _mm256_unpacklo_epi8(r2, r3), q3 = _mm256_unpackhi_epi8(r2, r3);
    __m256i x[4] = {_mm256_unpackhi_epi64(q1, q3), _mm256_unpackhi_epi64(q0, q2),
                    _mm256_unpacklo_epi64(q1, q3), _mm256_unpacklo_epi64(q0, q2)}; // d, b, c, a
    untrade_all(x);
    for (int p = 0; p < PLANES; ++p)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[p] + at), x[p]);
}

template <int PLANES>
__attribute__((target("avx2"))) uint32_t split_by_32(const uint8_t* row, uint32_t k,
                                                     uint8_t* const planes[4]) {
    uint32_t j = 0;
    for (; j + 32 <= k; j += 32) split_32<PLANES>(row, j, planes);
    return j;
}

template <int PLANES>
__attribute__((target("avx2"))) uint32_t join_by_32(const uint8_t* const planes[4], uint32_t k,
                                                    uint8_t* row) {
    uint32_t j = 0;
    for (; j + 32 <= k; j += 32) join_32<PLANES>(planes, j, row);
    return j;
}

#endif

template <int PLANES> void join_row(const uint8_t* const planes[4], uint32_t k, uint8_t* row) {
    uint32_t j = 0;
#if defined(__SSE2__)
    if (k >= 32 && processor_has_avx2()) j = join_by_32<PLANES>(planes, k, row);
    for (; j + 16 <= k; j += 16) join_16<PLANES>(planes, j, row);
#endif
    join_by_table<PLANES>(planes, j, k, row);
}

template <int PLANES> void split_row(const uint8_t* row, uint32_t k, uint8_t* const planes[4]) {
    uint32_t j = 0;
#if defined(__SSE2__)
    if (k >= 32 && processor_has_avx2()) j = split_by_32<PLANES>(row, k, planes);
    for (; j + 16 <= k; j += 16) split_16<PLANES>(row, j, planes);
#endif
    split_by_table<PLANES>(row, j, k, planes);
}

// Calls f with the number of planes given as a constant of its type, so that each count has its
// own loops.
template <typename F> void with_planes(int n, F f) {
    switch (n) {
    case 4:
        f(std::integral_constant<int, 4>{});
        break;
    case 3:
        f(std::integral_constant<int, 3>{});
        break;
    case 2:
        f(std::integral_constant<int, 2>{});
        break;
    case 1:
        f(std::integral_constant<int, 1>{});
        break;
    default:
        f(std::integral_constant<int, 0>{});
        break;
    }
}

} // namespace

void bmp_split_row(const uint8_t* row, uint32_t k, uint8_t* const planes[4]) {
    with_planes(planes_given(planes), [&](auto n) {
        if constexpr (n() > 0) split_row<n()>(row, k, planes); // no plane: nothing to fill
    });
}

void bmp_join_row(const uint8_t* const planes[4], uint32_t k, uint8_t* row) {
    with_planes(planes_given(planes), [&](auto n) { join_row<n()>(planes, k, row); });
}

void bmp_split_row_by_table(const uint8_t* row, uint32_t k, uint8_t* const planes[4]) {
    with_planes(planes_given(planes), [&](auto n) {
        if constexpr (n() > 0) split_by_table<n()>(row, 0, k, planes);
    });
}

void bmp_join_row_by_table(const uint8_t* const planes[4], uint32_t k, uint8_t* row) {
    with_planes(planes_given(planes), [&](auto n) { join_by_table<n()>(planes, 0, k, row); });
}
