// The run-length coding of PCX plane lines, apart from files and the store: the decoder of the
// coded stream and the coder of one line, each in a fast form and a plain byte-by-byte form that
// the tests hold it to.
//
// Coding: a byte 11xxxxxx is a count (0..63) of copies of the byte after it, the value; 00xxxxxx
// and 10xxxxxx stand for themselves. The decoded stream is the plane lines back to back, so a run
// may go on into the next line, across rows too.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t PCX_COUNT_BITS = 0xC0;
constexpr uint32_t PCX_MAX_RUN = 63;

// What a decoder call took and gave.
struct PcxDecoded {
    size_t taken; // coded bytes, always whole codes
    size_t made;  // decoded bytes
};

// The fast decoder reads up to this many bytes past the coded bytes it is given (their values do
// not matter), and needs this much room past the bytes it is asked for.
constexpr size_t PCX_DECODE_READ_SLACK = 16;
constexpr size_t PCX_DECODE_WRITE_SLACK = 2112;

// Decodes whole codes of in[0, n) into out until at least `want` bytes are made or no whole code
// is left; a count byte without its value at the end is left for the next call. out has room for
// want + PCX_DECODE_WRITE_SLACK bytes; the bytes stored past the ones made are scratch. (The
// byte-by-byte form reads nothing past n and makes fewer than want + 63 bytes.)
PcxDecoded pcx_decode(const uint8_t* in, size_t n, uint8_t* out, size_t want);
PcxDecoded pcx_decode_bytewise(const uint8_t* in, size_t n, uint8_t* out, size_t want);

// The fast forms pcx_decode chooses from: 64 coded bytes a step, run by run (SSE2 or word by
// word), or sixteen a step by one shuffle, where the processor has AVX2 (pcx_decode_expanding_here;
// elsewhere the expanding form is the block form).
PcxDecoded pcx_decode_blocks(const uint8_t* in, size_t n, uint8_t* out, size_t want);
PcxDecoded pcx_decode_expanding(const uint8_t* in, size_t n, uint8_t* out, size_t want);
bool pcx_decode_expanding_here();

// For tests: which bytes of a 64-byte block of codes are count bytes (bit j for in[j]), when the
// block starts at a code; bit j of `high` says that in[j] is 0xC0 or more.
uint64_t pcx_high_bytes(const uint8_t* in);
inline uint64_t pcx_count_bytes(uint64_t high) {
    // A byte after a single byte or after a value starts a code, so in every stretch of high
    // bytes the first is a count, the next its value, and so on by turns. The stretches that
    // start on an even byte are found by adding their first bits: the carry clears each of them.
    constexpr uint64_t EVEN = 0x5555555555555555ull;
    uint64_t starts = high & ~(high << 1);
    uint64_t from_even = high & ~(high + (starts & EVEN));
    uint64_t from_odd = high & ~from_even;
    return (from_even & EVEN) | (from_odd & ~EVEN);
}

// The coded line of k bytes and its filler take at most 2k + 2 bytes, and the coder stores up
// to 8 bytes past the ones it makes (scratch, as the next line's codes overwrite them); the
// marked form's scratch (the marks of where stretches of equal bytes end),
// pcx_code_scratch_room(k) bytes.
constexpr size_t PCX_CODE_WRITE_SLACK = 8;
inline size_t pcx_coded_room(uint32_t k) {
    return 2 * size_t(k) + 2 + PCX_CODE_WRITE_SLACK;
}
inline size_t pcx_code_scratch_room(uint32_t k) {
    return (size_t(k) / 64 + 2) * sizeof(uint64_t);
}

// Codes one plane line of k bytes (k ≥ 1) into out and returns the coded length: runs of 2..63
// equal bytes as a count and the value, a single byte as itself, or as 0xC1 and itself when it
// is 0x40 or more; with `filler`, the line's filler byte as 0xC1 0x00. Reads nothing past the
// line. The fast form is the shuffled one where the processor has SSSE3 and the line is at
// least PCX_SHUFFLED_SHORTEST bytes long, the marked one elsewhere.
constexpr uint32_t PCX_SHUFFLED_SHORTEST = 17; // a block of 16 bytes and the byte after it
size_t pcx_code_line(const uint8_t* b, uint32_t k, bool filler, uint8_t* out, uint64_t* scratch);
size_t pcx_code_line_marked(const uint8_t* b, uint32_t k, bool filler, uint8_t* out,
                            uint64_t* scratch);
size_t pcx_code_line_bytewise(const uint8_t* b, uint32_t k, bool filler, uint8_t* out);
