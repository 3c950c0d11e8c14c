// The PCX run-length decoder: the fast form against the byte-by-byte one on streams of every
// kind, and read_pcx against a plain decoding of the whole stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

#include "formats/pcx.h"
#include "formats/pcx_runs.h"
#include "image/image_store.h"
#include "tests/stored_lines.h"
#include "tests/test_support.h"

namespace {

// The count bytes of a block that starts at a code, one byte after another.
uint64_t counts_one_by_one(uint64_t high) {
    uint64_t counts = 0;
    for (int j = 0; j < 64; ++j) {
        if (high >> j & 1) {
            counts |= 1ull << j;
            ++j; // its value, whatever it is
        }
    }
    return counts;
}

TEST(PcxCountBytes, AgreeWithAByteByByteScan) {
    // Every pattern of the first 16 bytes, under high bytes, low bytes and random ones.
    std::mt19937_64 rng(3);
    for (uint64_t low = 0; low < (1u << 16); ++low) {
        for (uint64_t rest : {uint64_t(0), ~uint64_t(0), uint64_t(rng())}) {
            uint64_t high = low | (rest << 16);
            ASSERT_EQ(pcx_count_bytes(high), counts_one_by_one(high)) << std::hex << high;
        }
    }
    for (int i = 0; i < 100000; ++i) {
        uint64_t high = rng() & rng(); // sparser stretches
        if (i % 2) high = rng() | rng();
        ASSERT_EQ(pcx_count_bytes(high), counts_one_by_one(high)) << std::hex << high;
    }
}

TEST(PcxHighBytes, EveryByteValueAtEveryPlace) {
    for (int place = 0; place < 64; ++place) {
        for (int v = 0; v < 256; ++v) {
            uint8_t block[64] = {};
            for (int j = 0; j < 64; ++j) block[j] = uint8_t(j == place ? v : 0xBF - j);
            uint64_t want = v >= 0xC0 ? 1ull << place : 0;
            ASSERT_EQ(pcx_high_bytes(block), want) << place << " " << v;
        }
    }
}

// A coded stream of one shape: how often a code is a run, and which counts runs take.
struct StreamShape {
    const char* what;
    int run_percent;
    int shortest, longest;   // counts of the runs
    int high_single_percent; // single bytes of 0xC0 and more, coded as runs of 1
};

const StreamShape SHAPES[] = {
    {"singles only", 0, 0, 0, 0},
    {"runs only", 100, 0, 63, 0},
    {"short runs among singles", 40, 2, 6, 25},
    {"runs of 1 among singles", 50, 1, 1, 0},
    {"long runs", 30, 17, 63, 10},
    {"runs of zero", 30, 0, 0, 0},
    {"stretches of singles longer than a block", 2, 2, 63, 0},
    {"every count", 50, 0, 63, 30},
};

Bytes make_stream(const StreamShape& s, size_t codes, std::mt19937& rng) {
    Bytes b;
    for (size_t i = 0; i < codes; ++i) {
        if (int(rng() % 100) < s.run_percent) {
            int count = s.shortest + int(rng() % uint32_t(s.longest - s.shortest + 1));
            b.push_back(uint8_t(PCX_COUNT_BITS | count));
            b.push_back(uint8_t(rng())); // a value of any kind, 0xC0 and more too
        } else if (int(rng() % 100) < s.high_single_percent) {
            b.push_back(0xC1);
            b.push_back(uint8_t(PCX_COUNT_BITS | rng()));
        } else {
            b.push_back(uint8_t(rng() % PCX_COUNT_BITS));
        }
    }
    return b;
}

// The decoder's answer and the bytes it made.
struct Decoding {
    size_t taken = 0;
    Bytes made;
    bool operator==(const Decoding& o) const { return taken == o.taken && made == o.made; }
};

// Decodes in calls of at most `step` wanted bytes, each going on where the last one stopped.
template <typename Decoder>
Decoding decode_in_steps(Decoder decode, const Bytes& stream, size_t step) {
    Bytes in = stream;
    in.resize(stream.size() + PCX_DECODE_READ_SLACK, 0xFF); // read, never decoded
    Decoding d;
    for (;;) {
        // No more than the codes left can make, when the step is larger.
        size_t left = stream.size() - d.taken, room = std::min(step, PCX_MAX_RUN * left + 1);
        Bytes out(room + PCX_DECODE_WRITE_SLACK, 0xEE);
        PcxDecoded r = decode(in.data() + d.taken, left, out.data(), step);
        EXPECT_LE(r.made, room + PCX_DECODE_WRITE_SLACK - 64);
        d.taken += r.taken;
        d.made.insert(d.made.end(), out.begin(), out.begin() + long(r.made));
        if (r.taken == 0) return d;
    }
}

// The fast forms the tests hold to the byte-by-byte one.
struct DecoderForm {
    const char* name;
    PcxDecoded (*decode)(const uint8_t*, size_t, uint8_t*, size_t);
    bool (*here)(); // whether this processor can run it
};
bool everywhere() {
    return true;
}
const DecoderForm FORMS[] = {
    {"chosen", pcx_decode, everywhere},
    {"blocks", pcx_decode_blocks, everywhere},
    {"expanding", pcx_decode_expanding, pcx_decode_expanding_here},
};

TEST(PcxDecode, AgreesWithTheByteByByteForm) {
    std::mt19937 rng(5);
    for (const StreamShape& shape : SHAPES) {
        for (size_t codes : {0, 1, 2, 31, 32, 33, 64, 65, 100, 1000, 5000}) {
            Bytes stream = make_stream(shape, codes, rng);
            // The same stream ending in a count byte whose value has not come.
            for (bool cut : {false, true}) {
                Bytes s = stream;
                if (cut) s.push_back(0xC5);
                Decoding whole = decode_in_steps(pcx_decode_bytewise, s, SIZE_MAX / 2);
                EXPECT_EQ(whole.taken, stream.size()) << shape.what;
                for (const DecoderForm& form : FORMS) {
                    if (!form.here()) continue;
                    for (size_t step :
                         {size_t(1), size_t(7), size_t(80), size_t(4096), SIZE_MAX / 2})
                        EXPECT_EQ(decode_in_steps(form.decode, s, step), whole)
                            << form.name << ": " << shape.what << ", " << codes
                            << " codes, steps of " << step << (cut ? ", cut" : "");
                }
            }
        }
    }
}

TEST(PcxDecode, CountsAtTheEndsOfBlocks) {
    // A run's count byte, or a run of 1, at every place around the first block's end, after
    // single bytes and after runs of 1.
    for (size_t at = 56; at < 70; ++at) {
        for (uint8_t count : {0xC9, 0xC1, 0xC0}) {
            for (uint8_t value : {0x00, 0xC3, 0xFF}) {
                for (bool after_ones : {false, true}) {
                    Bytes s;
                    for (size_t i = 0; i < at; ++i) {
                        if (after_ones && i + 1 < at && i % 3 == 0) {
                            s.push_back(0xC1);
                            s.push_back(uint8_t(0xC0 + i));
                            ++i;
                        } else {
                            s.push_back(uint8_t(i));
                        }
                    }
                    s.push_back(count);
                    s.push_back(value);
                    for (size_t i = 0; i < 80; ++i) s.push_back(uint8_t(0x80 + i % 64));
                    Decoding whole = decode_in_steps(pcx_decode_bytewise, s, SIZE_MAX / 2);
                    for (const DecoderForm& form : FORMS) {
                        if (!form.here()) continue;
                        EXPECT_EQ(decode_in_steps(form.decode, s, SIZE_MAX / 2), whole)
                            << form.name << ", at " << at << ", count " << int(count);
                    }
                }
            }
        }
    }
}

// A PCX file whose whole data is `stream`: runs go on across lines and rows wherever it says.
Bytes pcx_file(uint16_t width, uint16_t height, uint8_t planes, uint16_t line_bytes,
               const Bytes& stream) {
    Bytes f(128, 0);
    f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 1;
    f[8] = uint8_t(width - 1), f[9] = uint8_t((width - 1) >> 8);
    f[10] = uint8_t(height - 1), f[11] = uint8_t((height - 1) >> 8);
    f[65] = planes;
    f[66] = uint8_t(line_bytes), f[67] = uint8_t(line_bytes >> 8);
    for (uint8_t b : stream) f.push_back(b);
    return f;
}

// What the store must hold after read_pcx: each whole line of the decoded stream, its first
// (width + 7) / 8 bytes with the pixels past the width set; zero lines after the data ends.
StoredPicture expected_picture(uint16_t width, uint16_t height, uint8_t planes, uint16_t line_bytes,
                               const Bytes& stream, ReadResult* result) {
    Decoding d = decode_in_steps(pcx_decode_bytewise, stream, SIZE_MAX / 2);
    StoredPicture s;
    uint32_t k = (width + 7u) / 8;
    s.width = uint16_t(k * 8), s.height = height, s.planes = planes;
    s.lines.assign(size_t(k) * height * planes, 0);
    size_t lines = uint32_t(height) * planes, whole = d.made.size() / line_bytes;
    uint8_t pad = width % 8 ? uint8_t(0xFF >> (width % 8)) : 0;
    for (size_t i = 0; i < lines && i < whole; ++i) {
        std::copy_n(d.made.begin() + long(i * line_bytes), k, s.lines.begin() + long(i * k));
        s.lines[i * k + k - 1] |= pad;
    }
    *result = whole >= lines ? READ_COMPLETE : whole ? READ_PARTIAL : READ_FAILED;
    s.colours = 2; // one plane: black and white
    s.palette[3] = s.palette[4] = s.palette[5] = 255;
    return s;
}

struct PictureCase {
    uint16_t width, height;
    uint8_t planes;
    uint16_t extra_line_bytes;
};

TEST(PcxReader, StoresWhatTheStreamDecodesTo) {
    const PictureCase cases[] = {
        {1, 5, 1, 0},     {7, 9, 2, 1},     {13, 30, 3, 0},  {16, 4, 4, 5},
        {100, 21, 4, 0},  {129, 17, 3, 1},  {640, 48, 4, 0}, {1000, 50, 4, 0},
        {1024, 40, 1, 0}, {8, 3, 1, 19992}, // lines longer than the decoder's window
    };
    std::mt19937 rng(9);
    for (const PictureCase& c : cases) {
        uint16_t line_bytes = uint16_t((c.width + 7) / 8 + c.extra_line_bytes);
        size_t decoded = size_t(line_bytes) * c.height * c.planes;
        for (const StreamShape& shape : SHAPES) {
            Bytes stream = make_stream(shape, 0, rng);
            while (decode_in_steps(pcx_decode_bytewise, stream, SIZE_MAX / 2).made.size() <
                   decoded) {
                Bytes more = make_stream(shape, 200, rng);
                stream.insert(stream.end(), more.begin(), more.end());
            }
            // Whole, and cut at a few places (a cut may leave a count byte alone).
            for (size_t cut : {stream.size(), stream.size() - 1, stream.size() / 2,
                               stream.size() / 3 + 1, size_t(7)}) {
                Bytes s(stream.begin(), stream.begin() + long(std::min(cut, stream.size())));
                ReadResult expected;
                StoredPicture want =
                    expected_picture(c.width, c.height, c.planes, line_bytes, s, &expected);
                Bytes file = pcx_file(c.width, c.height, c.planes, line_bytes, s);
                ReadResult got = read_pcx(file.data(), file.size());
                ASSERT_EQ(got, expected) << c.width << " " << shape.what << " cut " << cut;
                StoredPicture have = stored_picture();
                have.colours = want.colours, have.palette = want.palette; // not the point here
                ASSERT_EQ(have, want) << c.width << "x" << c.height << "x" << int(c.planes) << " "
                                      << shape.what << " cut " << cut;
            }
        }
    }
    image_free();
}

} // namespace

namespace {

// A line of k bytes of stretches of equal bytes, their lengths drawn from [shortest, longest],
// or single bytes for `singles` percent of the stretches.
Bytes make_line(uint32_t k, uint32_t shortest, uint32_t longest, std::mt19937& rng,
                uint32_t singles = 0) {
    Bytes b;
    while (b.size() < k) {
        uint32_t n = rng() % 100 < singles ? 1 : shortest + rng() % (longest - shortest + 1);
        uint8_t v = uint8_t(rng());
        if (!b.empty() && v == b.back()) ++v; // stretches as drawn, not joined
        b.insert(b.end(), std::min<size_t>(n, k - b.size()), v);
    }
    return b;
}

struct CoderForm {
    const char* name;
    size_t (*code)(const uint8_t*, uint32_t, bool, uint8_t*, uint64_t*);
};
// The fast form is the shuffled one on a processor with SSSE3, for lines of 17 bytes and more.
const CoderForm CODERS[] = {
    {"fast", pcx_code_line},
    {"marked", pcx_code_line_marked},
};

TEST(PcxCodeLine, AgreesWithTheByteByByteForm) {
    struct Shape {
        const char* what;
        uint32_t shortest, longest, singles;
    };
    const Shape shapes[] = {
        {"single bytes", 1, 1, 0},
        {"short runs among singles", 1, 4, 0},
        {"runs of 2 to 8", 2, 8, 0},
        {"runs about 63", 60, 66, 0},
        {"long runs", 100, 300, 0},
        {"anything", 1, 130, 0},
        {"long stretches of single bytes between runs", 2, 9, 90},
        {"runs of 1 or 64", 64, 64, 50},
    };
    std::mt19937 rng(21);
    for (const Shape& s : shapes) {
        for (uint32_t k :
             {1u, 2u, 3u, 15u, 16u, 17u, 63u, 64u, 65u, 80u, 127u, 128u, 129u, 333u, 1000u}) {
            for (int repeat = 0; repeat < 20; ++repeat) {
                Bytes made = make_line(k, s.shortest, s.longest, rng, s.singles);
                // Exactly the line, so that the sanitizers catch a read past it.
                std::unique_ptr<uint8_t[]> exact(new uint8_t[k]);
                std::copy(made.begin(), made.end(), exact.get());
                const uint8_t* line = exact.get();
                for (bool filler : {false, true}) {
                    Bytes plain(pcx_coded_room(k), 0xEE);
                    size_t m = pcx_code_line_bytewise(line, k, filler, plain.data());
                    plain.resize(m);
                    for (const CoderForm& form : CODERS) {
                        Bytes fast(pcx_coded_room(k), 0xEE);
                        std::vector<uint64_t> scratch(pcx_code_scratch_room(k) / sizeof(uint64_t));
                        size_t n = form.code(line, k, filler, fast.data(), scratch.data());
                        fast.resize(n);
                        ASSERT_EQ(fast, plain) << form.name << ": " << s.what << ", k " << k
                                               << (filler ? ", filler" : "");
                    }
                }
            }
        }
    }
}

TEST(PcxCodeLine, DecodesBackToTheLine) {
    std::mt19937 rng(22);
    for (uint32_t k : {1u, 7u, 64u, 200u}) {
        Bytes line = make_line(k, 1, 70, rng);
        Bytes coded(pcx_coded_room(k));
        std::vector<uint64_t> ends(pcx_code_scratch_room(k) / sizeof(uint64_t));
        size_t n = pcx_code_line(line.data(), k, false, coded.data(), ends.data());
        Bytes back(k + 63);
        PcxDecoded d = pcx_decode_bytewise(coded.data(), n, back.data(), k);
        EXPECT_EQ(d.taken, n);
        ASSERT_EQ(d.made, k);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + k), Bytes(line.begin(), line.begin() + k));
    }
}

} // namespace
