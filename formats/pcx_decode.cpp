// The PCX decoder. Busy pictures code as short runs among single bytes, in no order a branch
// predictor can learn, so the fast form decodes 64 coded bytes a step without a branch for each
// code: it marks the count bytes of the block at once, then takes every run together with the
// single bytes before it, copying 16 bytes and filling 32 whatever their lengths, and moves on by
// the lengths. (Taking runs of 1 with the single bytes, their counts dropped by an SSSE3 shuffle,
// halves the steps but gains nothing over a run of many different pictures.)
#include "formats/pcx_runs.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr size_t BLOCK = 64;
// A block makes at most a single byte and 32 runs of 63, and stores at most 64 bytes past them.
static_assert(PCX_DECODE_WRITE_SLACK >= 1 + 32 * PCX_MAX_RUN + 64);

// Sixteen copies of every byte value: a run's fill is one load from here.
struct Fill {
    alignas(16) uint8_t bytes[16];
};
struct Fills {
    Fill of[256];
    constexpr Fills() : of{} {
        for (int v = 0; v < 256; ++v)
            for (int i = 0; i < 16; ++i) of[v].bytes[i] = uint8_t(v);
    }
    constexpr const Fill& operator[](uint8_t v) const { return of[v]; }
};
static constexpr Fills FILLS;

PcxDecoded pcx_decode_bytewise(const uint8_t* in, size_t n, uint8_t* out, size_t want) {
    size_t i = 0, made = 0;
    while (made < want && i < n) {
        uint8_t x = in[i];
        if (x < PCX_COUNT_BITS) {
            out[made++] = x;
            ++i;
            continue;
        }
        if (i + 1 >= n) break; // the value is still to come
        uint32_t count = x & 0x3Fu;
        std::memset(out + made, in[i + 1], count);
        made += count;
        i += 2;
    }
    return PcxDecoded{i, made};
}

uint64_t pcx_high_bytes(const uint8_t* in) {
#if defined(__SSE2__)
    // Bit 7 of x & (x << 1) is set when bits 7 and 6 of x both are (the shift crosses into a
    // byte only its neighbour's top bit, which the mask does not look at).
    uint64_t high = 0;
    for (int q = 0; q < 4; ++q) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * q));
        __m128i both = _mm_and_si128(x, _mm_slli_epi16(x, 1));
        high |= uint64_t(uint32_t(_mm_movemask_epi8(both))) << (16 * q);
    }
    return high;
#else
    uint64_t high = 0;
    for (int q = 0; q < 8; ++q) {
        uint64_t x;
        std::memcpy(&x, in + 8 * q, 8);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
        x = __builtin_bswap64(x);
#endif
        uint64_t both = (x & (x << 1)) & 0x8080808080808080ull;
        // Gathers bit 7 of every byte into the top byte, byte k's into bit 56 + k.
        high |= (((both >> 7) * 0x0102040810204080ull) >> 56) << (8 * q);
    }
    return high;
#endif
}

// Puts a run of `count` (0..63) copies of a fill; 32 bytes are always stored, and a run longer
// than that (one in thirty in busy pictures) takes the rest: a branch for every run that is
// longer than 16, as with 16 stored, would be missed one time in twelve.
static inline uint8_t* fill_run(uint8_t* o, const uint8_t* fill, uint32_t count) {
    std::memcpy(o, fill, 16);
    std::memcpy(o + 16, fill, 16);
    if (count > 32) {
        std::memcpy(o + 32, fill, 16);
        std::memcpy(o + 48, fill, 16);
    }
    return o + count;
}

// Copies n bytes (0..64) 16 at a time: up to 15 bytes more are read and stored.
static inline void copy_singles(uint8_t* out, const uint8_t* in, uint32_t n) {
    std::memcpy(out, in, 16);
    for (uint32_t k = 16; k < n; k += 16) std::memcpy(out + k, in + k, 16); // long stretches only
}

// Decodes the 64-byte block at `in`, which starts at a code, and the value of a count in its
// last byte; needs 16 more bytes readable. Returns the coded bytes taken (64 or 65).
static inline size_t decode_block(const uint8_t* in, uint8_t** out) {
    uint64_t counts = pcx_count_bytes(pcx_high_bytes(in));
    uint8_t* o = *out;
    const uint8_t* from = in; // the first byte not yet decoded
    while (counts) {
        const uint8_t* at = in + __builtin_ctzll(counts);
        counts &= counts - 1;
        size_t singles = size_t(at - from);
        copy_singles(o, from, uint32_t(singles));
        o += singles;
        uint32_t count = at[0] & 0x3Fu;
        o = fill_run(o, FILLS[at[1]].bytes, count);
        from = at + 2;
    }
    const uint8_t* end = in + BLOCK;
    if (from < end) {
        uint32_t rest = uint32_t(end - from);
        copy_singles(o, from, rest);
        o += rest;
        from = end;
    }
    *out = o;
    return size_t(from - in);
}

// Whole blocks (with the value of a count in the last byte), then byte by byte at the end.
template <size_t (*DECODE_BLOCK)(const uint8_t*, uint8_t**)>
static inline PcxDecoded decode_blocks(const uint8_t* in, size_t n, uint8_t* out, size_t want) {
    size_t i = 0;
    uint8_t* o = out;
    while (i + BLOCK < n && size_t(o - out) < want) i += DECODE_BLOCK(in + i, &o);
    size_t made = size_t(o - out);
    if (made >= want) return PcxDecoded{i, made};
    PcxDecoded tail = pcx_decode_bytewise(in + i, n - i, o, want - made);
    return PcxDecoded{i + tail.taken, made + tail.made};
}

PcxDecoded pcx_decode_blocks(const uint8_t* in, size_t n, uint8_t* out, size_t want) {
    return decode_blocks<decode_block>(in, n, out, want);
}

PcxDecoded pcx_decode(const uint8_t* in, size_t n, uint8_t* out, size_t want) {
    static const bool expanding = pcx_decode_expanding_here();
    return expanding ? pcx_decode_expanding(in, n, out, want)
                     : decode_blocks<decode_block>(in, n, out, want);
}
