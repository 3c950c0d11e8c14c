/*
 * Turns the bytes of a PNG file into 8-bit RGBA pixels with an inflate of its own. The chunks are
 * walked first, their CRCs checked and the IDAT bodies joined, because the compressed stream runs
 * on across them; png_inflate then unpacks the whole, and only after that are rows unfiltered and
 * widened to pixels, each row needing the decoded one above it. The inflate helpers share one
 * BitReader, whose position carries over from block to block, and one output vector, which is also
 * the history that copies reach back into. A failure returns false, and the picture may by then be
 * partly filled in.
 */
#include "tests/test_png_support.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// --- inflate: stored, fixed and dynamic Huffman blocks ---

struct BitReader {
    const uint8_t* data;
    size_t size, at = 0;
    uint32_t bits = 0, count = 0;
    // Stays set once the input has run out, so a caller may take several values and check once
    // before relying on them.
    bool overrun = false;

    // Bytes are loaded only when needed, so fewer than 8 bits are left over after a take. From the
    // byte 0xB5, take(3) gives 5 and leaves 5 bits. With n of 0 nothing is read.
    uint32_t take(uint32_t n) { // n bits, the first one lowest
        while (count < n) {
            if (at == size) {
                overrun = true;
                return 0;
            }
            bits |= uint32_t(data[at++]) << count;
            count += 8;
        }
        uint32_t v = bits & ((1u << n) - 1);
        bits >>= n;
        count -= n;
        return v;
    }
};

// A canonical Huffman code: how many codes of each length, and the symbols in code order.
struct Huffman {
    uint16_t counts[16] = {};
    uint16_t symbols[320] = {};
};

// Fails only when the lengths ask for more codes than exist; an incomplete code is accepted, and
// its unassigned patterns fail later in decode. Lengths {2, 1, 2} give symbols {1, 0, 2}, with the
// codes 0, 10 and 11.
bool build(Huffman* h, const uint8_t* lengths, int n) {
    std::memset(h->counts, 0, sizeof h->counts);
    for (int s = 0; s < n; ++s) ++h->counts[lengths[s]];
    h->counts[0] = 0;
    int left = 1; // codes of this length not yet used: a code must not be oversubscribed
    for (int len = 1; len < 16; ++len) {
        left = 2 * left - h->counts[len];
        if (left < 0) return false;
    }
    // Where each length's symbols start. Going through the symbols in rising order then keeps
    // those of equal length sorted, as the canonical code requires.
    uint16_t offsets[16] = {};
    for (int len = 1; len < 15; ++len) offsets[len + 1] = uint16_t(offsets[len] + h->counts[len]);
    for (int s = 0; s < n; ++s)
        if (lengths[s]) h->symbols[offsets[lengths[s]]++] = uint16_t(s);
    return true;
}

// Huffman codes come highest bit first, unlike other fields, so bits are taken singly. `first` is
// the lowest code of the current length and `index` the number of symbols with shorter codes. With
// the code 0, 10, 11 and the bits 1, 1: length 1 does not match, `first` becomes 2 and `index` 1,
// then code 3 picks symbols[1 + 3 - 2]. Returns -1 when the input ends or no code matches.
int decode(BitReader* in, const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
        code |= int(in->take(1));
        if (in->overrun) return -1;
        int count = h.counts[len];
        if (code - first < count) return h.symbols[index + code - first];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// Indexed by the length symbol less 257; the extra bits are added to the base. Symbol 266 is entry
// 9, base 13 with one extra bit, so a length of 13 or 14.
const uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t DISTANCE_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes one block's symbols up to its end mark, 256. `out` still holds the earlier blocks, so a
// distance may reach back into them.
bool inflate_codes(BitReader* in, const Huffman& lengths, const Huffman& distances,
                   std::vector<uint8_t>* out) {
    for (;;) {
        int s = decode(in, lengths);
        if (s < 0) return false;
        if (s < 256) {
            out->push_back(uint8_t(s));
            continue;
        }
        if (s == 256) return true;
        s -= 257;
        // The fixed code also has symbols 286 and 287, which stand for no length and would index
        // past the tables.
        if (s >= 29) return false;
        size_t length = LENGTH_BASE[s] + in->take(LENGTH_EXTRA[s]);
        int d = decode(in, distances);
        if (d < 0 || d >= 30) return false;
        size_t distance = DISTANCE_BASE[d] + in->take(DISTANCE_EXTRA[d]);
        if (in->overrun || distance > out->size()) return false;
        // One byte at a time, as a copy may overlap what it is making: distance 1 and length 5
        // repeat the last byte five times.
        for (size_t i = 0; i < length; ++i) out->push_back((*out)[out->size() - distance]);
    }
}

// The 30 distance codes of 5 bits leave two patterns unused; build lets that pass and decode
// rejects those patterns.
bool fixed_codes(Huffman* lengths, Huffman* distances) {
    uint8_t l[288];
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    uint8_t d[30];
    std::memset(d, 5, sizeof d);
    return build(lengths, l, 288) && build(distances, d, 30);
}

bool dynamic_codes(BitReader* in, Huffman* lengths, Huffman* distances) {
    int n_lengths = int(in->take(5)) + 257, n_distances = int(in->take(5)) + 1;
    int n_code = int(in->take(4)) + 4;
    if (n_lengths > 286 || n_distances > 30) return false;
    // The order in which the stream stores the lengths of the code-length code. Those past n_code
    // are not sent and stay 0, meaning unused.
    static const uint8_t ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    uint8_t code_lengths[19] = {};
    for (int i = 0; i < n_code; ++i) code_lengths[ORDER[i]] = uint8_t(in->take(3));
    Huffman code;
    if (in->overrun || !build(&code, code_lengths, 19)) return false;
    // Both sets of lengths are read as one sequence, since a repeat may begin in the first and end
    // in the second. At most 286 + 30 = 316 entries are used.
    uint8_t l[320] = {};
    for (int i = 0; i < n_lengths + n_distances;) {
        int s = decode(in, code);
        if (s < 0) return false;
        if (s < 16) {
            l[i++] = uint8_t(s);
            continue;
        }
        uint8_t repeat = 0;
        int times;
        if (s == 16) {
            // Symbol 16 repeats the length before it, and at the start there is none.
            if (i == 0) return false;
            repeat = l[i - 1];
            times = 3 + int(in->take(2));
        } else if (s == 17) {
            times = 3 + int(in->take(3));
        } else {
            times = 11 + int(in->take(7));
        }
        // Checked before writing, so that a repeat cannot run past the announced lengths.
        if (in->overrun || i + times > n_lengths + n_distances) return false;
        while (times--) l[i++] = repeat;
    }
    return build(lengths, l, n_lengths) && build(distances, l + n_lengths, n_distances);
}

// --- the picture ---

uint32_t be32(const uint8_t* p) {
    // Widened before shifting: a byte of 0x80 or more shifted by 24 would not fit an int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The CRC of PNG chunks: the reflected polynomial 0xEDB88320, started and ended inverted.
uint32_t crc32_of(const uint8_t* p, size_t n) {
    static uint32_t table[256];
    // Entry 1 is nonzero once the table has been filled, so it serves as the mark that this was
    // done.
    if (!table[1])
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 255] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Picks whichever of left, above and above-left is nearest to a + b - c, ties going to a, then b.
// For 10, 20 and 12 the target is 18, so 20 is chosen. The order of the comparisons matters: the
// encoder settled ties the same way.
uint8_t paeth(int a, int b, int c) {
    int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p,
        pc = p > c ? p - c : c - p;
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

} // namespace

// Appends to `out` without clearing it. The two leading bytes are the zlib header: method 8, and a
// 16-bit value divisible by 31, as 0x789C is.
bool png_inflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    if (size < 2 || (data[0] & 15) != 8 || ((data[0] << 8) | data[1]) % 31) return false;
    BitReader in{data + 2, size - 2};
    for (bool last = false; !last;) {
        last = in.take(1);
        uint32_t type = in.take(2);
        if (type == 0) {
            // The bits dropped belong to the byte loaded last, so `at` already stands at the next
            // whole byte.
            in.bits = in.count = 0; // to the byte boundary
            if (in.at + 4 > in.size) return false;
            uint32_t n = in.data[in.at] | uint32_t(in.data[in.at + 1]) << 8;
            // Steps over the 2 bytes of the length and the 2 of its complement.
            in.at += 4;
            if (in.at + n > in.size) return false;
            out->insert(out->end(), in.data + in.at, in.data + in.at + n);
            in.at += n;
            continue;
        }
        Huffman lengths, distances;
        bool codes = type == 1   ? fixed_codes(&lengths, &distances)
                     : type == 2 ? dynamic_codes(&in, &lengths, &distances)
                                 : false;
        if (!codes || !inflate_codes(&in, lengths, distances, out)) return false;
    }
    return !in.overrun;
}

// A file that cannot be opened yields no bytes and is reported as not a PNG file.
bool read_png(const std::string& path, PngPicture* out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
    return read_png_bytes(file.data(), file.size(), out, error);
}

bool read_png_bytes(const uint8_t* file, size_t size, PngPicture* out, std::string* error) {
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(file, SIGNATURE, 8)) {
        *error = "not a PNG file";
        return false;
    }
    uint32_t depth = 0, type = 0;
    bool header = false, end = false;
    std::vector<uint8_t> compressed, palette, alpha;
    for (size_t at = 8; !end;) {
        uint32_t n = at + 12 <= size ? be32(&file[at]) : 0;
        // The first test must come first: it keeps size - at - 12 from wrapping below zero. The 12
        // bytes are a chunk's length, name and CRC.
        if (at + 12 > size || n > size - at - 12) {
            *error = "cut short before IEND";
            return false;
        }
        const uint8_t* body = &file[at + 8];
        std::string name(reinterpret_cast<const char*>(&file[at + 4]), 4);
        // The CRC covers the name and the body but not the length, hence n + 4 bytes from the name
        // on.
        if (crc32_of(&file[at + 4], n + 4) != be32(body + n)) {
            *error = "a wrong CRC in " + name;
            return false;
        }
        // The two sides are equal in just the two bad cases: IHDR when a header was already read,
        // or another chunk before it.
        if (header == (name == "IHDR")) {
            *error = header ? "a second IHDR" : "not IHDR first";
            return false;
        }
        if (name == "PLTE" && !compressed.empty()) {
            *error = "PLTE after IDAT";
            return false;
        }
        end = name == "IEND";
        if (name == "IHDR") {
            if (n < 13) {
                *error = "a short IHDR";
                return false;
            }
            out->width = be32(body);
            out->height = be32(body + 4);
            depth = body[8];
            type = body[9];
            if (body[12] != 0) {
                *error = "interlaced";
                return false;
            }
            header = true;
        } else if (name == "PLTE") {
            palette.assign(body, body + n);
        } else if (name == "tRNS") {
            // Its meaning depends on the colour type: one alpha per palette entry for type 3, a
            // single clear colour for types 0 and 2.
            alpha.assign(body, body + n);
        } else if (name == "IDAT") {
            compressed.insert(compressed.end(), body, body + n);
        }
        at += 12 + n;
    }
    out->depth = uint8_t(depth);
    out->colour_type = uint8_t(type);
    uint32_t channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : 4;
    // Lets through 16 bits for all types but the palette one, and depths below 8 only for grey and
    // palette pictures, so the unpacking of small samples below deals with one channel only.
    if (!header || type == 1 || type == 5 || type > 6 ||
        (depth == 16 ? type == 3 : depth > 8 || (type != 0 && type != 3 && depth != 8))) {
        *error = "a depth or colour type this decoder does not read";
        return false;
    }
    std::vector<uint8_t> raw;
    if (!png_inflate(compressed.data(), compressed.size(), &raw)) {
        *error = "damaged compressed data";
        return false;
    }
    // Rows are padded to whole bytes: 5 pixels of 4 bits are 20 bits, so 3 bytes. Each row in
    // `raw` has one more byte in front, its filter.
    size_t stride = (size_t(out->width) * channels * depth + 7) / 8;
    size_t step = (channels * depth + 7) / 8; // bytes back to the same channel of the pixel before
    if (raw.size() < (stride + 1) * out->height) {
        *error = "too little picture data";
        return false;
    }
    // A grey or colour picture's tRNS chunk names one colour, in samples of 16 bits, as clear.
    auto clear_key = [&](const uint32_t* samples) {
        if (type != 0 && type != 2) return false;
        uint32_t n = type == 0 ? 1 : 3;
        // With no tRNS chunk, or one too short, no pixel is clear.
        if (alpha.size() < 2 * n) return false;
        for (uint32_t c = 0; c < n; ++c)
            if (samples[c] != (uint32_t(alpha[2 * c]) << 8 | alpha[2 * c + 1])) return false;
        return true;
    };
    // Samples of 16 bits are rounded to 8.
    auto eight = [&](uint32_t v) { return uint8_t(depth == 16 ? (v * 255 + 32767) / 65535 : v); };
    out->pixels.assign(size_t(out->width) * out->height, Rgba{});
    // The row above the first one counts as zeros.
    std::vector<uint8_t> prior(stride, 0), line(stride);
    for (uint32_t y = 0; y < out->height; ++y) {
        const uint8_t* src = &raw[y * (stride + 1)];
        uint8_t filter = src[0];
        for (size_t i = 0; i < stride; ++i) {
            // Neighbours are decoded bytes, not filtered ones, and bytes left of the row count as
            // 0.
            int a = i >= step ? line[i - step] : 0, b = prior[i],
                c = i >= step ? prior[i - step] : 0;
            int predicted = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? paeth(a, b, c)
                                          : 0;
            // The sum wraps at 256, as filtering does: 200 + 100 gives 44.
            line[i] = uint8_t(src[1 + i] + predicted);
        }
        for (uint32_t x = 0; x < out->width; ++x) {
            Rgba& p = out->pixels[size_t(y) * out->width + x];
            if (depth < 8) {
                uint32_t bit = x * depth;
                // The leftmost pixel is in the high bits. At 2 bits, pixel 5 starts at bit 10, so
                // byte 1 is shifted right by 4.
                uint32_t v = (line[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
                if (type == 3) {
                    // Also catches a picture without any PLTE chunk, whose palette is empty.
                    if (3 * v + 2 >= palette.size()) {
                        *error = "an index past the palette";
                        return false;
                    }
                    // tRNS may be shorter than the palette; the entries it leaves out are opaque.
                    p = {palette[3 * v], palette[3 * v + 1], palette[3 * v + 2],
                         uint8_t(v < alpha.size() ? alpha[v] : 255)};
                } else {
                    // Scales the largest sample to 255: at 4 bits, 15 gives 255 and 7 gives 119.
                    uint8_t g = uint8_t(v * 255 / ((1u << depth) - 1));
                    p = {g, g, g, uint8_t(clear_key(&v) ? 0 : 255)};
                }
                continue;
            }
            uint32_t q[4];
            // The depth is 8 or 16 here, so `step` is exactly the size of a pixel.
            const uint8_t* at = &line[size_t(x) * step];
            for (uint32_t c = 0; c < channels; ++c)
                q[c] = depth == 16 ? uint32_t(at[2 * c]) << 8 | at[2 * c + 1] : at[c];
            switch (type) {
            case 0:
                p = {eight(q[0]), eight(q[0]), eight(q[0]), uint8_t(clear_key(q) ? 0 : 255)};
                break;
            case 2:
                p = {eight(q[0]), eight(q[1]), eight(q[2]), uint8_t(clear_key(q) ? 0 : 255)};
                break;
            case 3:
                if (3u * q[0] + 2 >= palette.size()) {
                    *error = "an index past the palette";
                    return false;
                }
                p = {palette[3 * q[0]], palette[3 * q[0] + 1], palette[3 * q[0] + 2],
                     uint8_t(q[0] < alpha.size() ? alpha[q[0]] : 255)};
                break;
            case 4:
                p = {eight(q[0]), eight(q[0]), eight(q[0]), eight(q[1])};
                break;
            default:
                p = {eight(q[0]), eight(q[1]), eight(q[2]), eight(q[3])};
                break;
            }
        }
        prior = line;
    }
    return true;
}
