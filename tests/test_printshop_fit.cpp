#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>

#include "formats/printshop_fit.h"
#include "host/process/memory.h"
#include "image/image_store.h"
#include "tests/test_printshop_pictures.h"
#include "tests/test_support.h"

namespace {

// Plain per-bit references, written from the rules and nothing else.
int bit_of(const uint8_t* row, uint64_t i) {
    return (row[i / 8] >> (7 - i % 8)) & 1;
}
void set_bit(uint8_t* row, uint64_t i) {
    row[i / 8] |= uint8_t(0x80 >> (i % 8));
}

uint8_t ref_pair(unsigned v) {
    uint8_t e = 0;
    if ((v & 0xC0) == 0xC0) e |= 8;
    if ((v & 0x30) == 0x30) e |= 4;
    if ((v & 0x0C) == 0x0C) e |= 2;
    if ((v & 0x03) == 0x03) e |= 1;
    return e;
}

Bytes ref_widen(const uint8_t* src, size_t n) {
    Bytes out(n * 22 / 13, 0);
    for (uint64_t i = 0; i < out.size() * 8; ++i)
        if (bit_of(src, i * 13 / 22)) set_bit(out.data(), i);
    return out;
}

Bytes ref_scale(const uint8_t* src, size_t ns, size_t nt) {
    Bytes out(nt, 0);
    for (uint64_t i = 0; i < nt * 8; ++i)
        if (bit_of(src, i * ns / nt)) set_bit(out.data(), i);
    return out;
}

Bytes ref_halve(const uint8_t* a, const uint8_t* b, size_t n) {
    Bytes out(n / 2, 0);
    for (uint64_t j = 0; j < n * 4; ++j)
        if (bit_of(a, 2 * j) && bit_of(a, 2 * j + 1) && bit_of(b, 2 * j) && bit_of(b, 2 * j + 1))
            set_bit(out.data(), j);
    return out;
}

Bytes random_bytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

class FitTest : public ::testing::Test {
  protected:
    void SetUp() override { build_pair_table(); }
    void TearDown() override {
        mem_fail_reset();
        image_free();
    }
};

TEST_F(FitTest, PairBits) {
    const struct {
        uint8_t v, e;
    } examples[] = {{0xFF, 15}, {0xF0, 12}, {0x0F, 3}, {0xBF, 7}, {0xAA, 0}, {0x55, 0}};
    for (auto& x : examples) EXPECT_EQ(pair_bits[x.v], x.e) << int(x.v);
    for (unsigned v = 0; v < 256; ++v) EXPECT_EQ(pair_bits[v], ref_pair(v)) << v;
}

TEST_F(FitTest, HalveRows) {
    const uint8_t upper[2] = {0xFF, 0x0F}, lower[2] = {0xFF, 0xFF};
    uint8_t out[1];
    halve_rows(upper, lower, out, 2);
    EXPECT_EQ(out[0], 0xF3);
    // One ink pixel anywhere in a 2 × 2 block makes the reduced pixel ink, and only that one.
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 16; ++x) {
            uint8_t a[2] = {0xFF, 0xFF}, b[2] = {0xFF, 0xFF};
            uint8_t* r = row ? b : a;
            r[x / 8] = uint8_t(~(0x80 >> (x % 8)));
            halve_rows(a, b, out, 2);
            EXPECT_EQ(out[0], uint8_t(~(0x80 >> (x / 2)))) << row << " " << x;
        }
    }
    std::mt19937 rng(7);
    for (uint16_t n : {2, 22, 44, 22, 44, 100}) {
        Bytes a = random_bytes(rng, n), b = random_bytes(rng, n);
        for (auto& x : a) x |= uint8_t(rng()); // mostly paper, so that pairs survive
        Bytes got(n / 2 + 1, 0x5A);
        halve_rows(a.data(), b.data(), got.data(), n);
        EXPECT_EQ(got[n / 2], 0x5A);
        got.pop_back();
        EXPECT_EQ(got, ref_halve(a.data(), b.data(), n));
    }
}

TEST_F(FitTest, WidenRowExamples) {
    // One byte: source bits 0, 0, 1, 1, 2, 2, 3, 4.
    const int taken[8] = {0, 0, 1, 1, 2, 2, 3, 4};
    for (int k = 0; k < 8; ++k) {
        uint8_t src = uint8_t(0x80 >> k), dst = 0xAA;
        widen_row(&src, 1, &dst);
        uint8_t expected = 0;
        for (int i = 0; i < 8; ++i)
            if (taken[i] == k) expected |= uint8_t(0x80 >> i);
        EXPECT_EQ(dst, expected) << k;
    }
    // Three bytes give five, and every one of the 24 source bits shows.
    for (int k = 0; k < 24; ++k) {
        uint8_t src[3] = {};
        set_bit(src, k);
        uint8_t dst[6] = {0, 0, 0, 0, 0, 0x77};
        widen_row(src, 3, dst);
        EXPECT_EQ(dst[5], 0x77);
        EXPECT_TRUE(dst[0] | dst[1] | dst[2] | dst[3] | dst[4]) << k;
    }
}

TEST_F(FitTest, WidenRowMatchesPerBitReference) {
    std::mt19937 rng(11);
    std::vector<uint16_t> lengths;
    for (uint16_t n = 0; n <= 140; ++n) lengths.push_back(n);
    for (uint16_t n : {216, 1000, 8191}) lengths.push_back(n);
    for (uint16_t n : lengths) {
        // The source is exactly n bytes, so that a read past it shows under the sanitizer.
        Bytes src = random_bytes(rng, n);
        size_t nw = size_t(n) * 22 / 13;
        Bytes got(nw + 2, 0xA5);
        widen_row(src.data(), n, got.data());
        EXPECT_EQ(got[nw], 0xA5) << n;
        got.resize(nw);
        EXPECT_EQ(got, ref_widen(src.data(), n)) << n;
    }
}

TEST_F(FitTest, ScaleRowMatchesPerBitReference) {
    std::mt19937 rng(13);
    struct Case {
        uint16_t ns, nt;
    };
    std::vector<Case> cases = {{135, 44},      {216, 44},  {42, 21},  {44, 44}, {1, 44},
                               {44, 1},        {7, 3},     {3, 7},    {1, 1},   {8191, 44},
                               {65535, 65535}, {65535, 3}, {2, 65535}};
    for (int k = 0; k < 300; ++k)
        cases.push_back({uint16_t(1 + rng() % 300), uint16_t(1 + rng() % 300)});
    for (const Case& c : cases) {
        Bytes src = random_bytes(rng, c.ns);
        Bytes got(size_t(c.nt) + 1, 0xA5);
        scale_row(src.data(), c.ns, got.data(), c.nt);
        EXPECT_EQ(got[c.nt], 0xA5);
        got.pop_back();
        EXPECT_EQ(got, ref_scale(src.data(), c.ns, c.nt)) << c.ns << " -> " << c.nt;
    }
    // The 1024-pixel picture's rows: target bit 351 takes widened bit 351 × 216 / 44 = 1723.
    Bytes src(216, 0);
    set_bit(src.data(), 1723);
    Bytes got(44);
    scale_row(src.data(), 216, got.data(), 44);
    EXPECT_EQ(got[43], 0x01);
}

// Every form of the scaled rows' sampling against the bits taken one by one: lists of source
// bits close together (a bit taken twice, as when a picture is scaled by less than two), far
// apart (eight bits over more than a word) and near the row's end (no whole word to load), and
// the lists of real fittings.
TEST_F(FitTest, SampledRowsInEveryFormTakeTheirListedBits) {
    std::mt19937 rng(17);
    std::vector<std::pair<std::vector<uint16_t>, uint32_t>> lists; // bits, row bytes
    for (int k = 0; k < 400; ++k) {
        uint32_t nt = 1 + rng() % PRINTSHOP_SAMPLED_BYTES;
        uint32_t spread = 1 + rng() % (k % 3 == 0 ? 2 : k % 3 == 1 ? 12 : 40); // bits a step
        std::vector<uint16_t> from(8 * nt);
        uint32_t at = rng() % 16;
        for (auto& f : from) {
            f = uint16_t(at);
            at += rng() % (spread + 1);
        }
        lists.push_back({from, at / 8 + 1 + rng() % 3}); // the last bits near the row's end
    }
    for (uint32_t n : {45u, 80u, 100u, 136u, 216u, 1000u, 8191u}) {
        for (uint32_t nt : {44u, 30u, 7u}) {
            uint32_t nw = n * 22 / 13;
            std::vector<uint16_t> from(8 * nt);
            for (uint32_t i = 0; i < 8 * nt; ++i)
                from[i] = uint16_t(uint32_t(uint64_t(i) * nw / nt) * 13 / 22);
            lists.push_back({from, n});
        }
    }
    static RowSampling sampling;
    for (size_t i = 0; i < lists.size(); ++i) {
        const auto& [from, row_bytes] = lists[i];
        uint32_t nt = uint32_t(from.size() / 8);
        row_sampling_begin(&sampling, from.data(), nt, row_bytes);
        Bytes src = random_bytes(rng, row_bytes); // exactly the row, for the sanitizer
        Bytes expected(nt, 0);
        for (uint32_t b = 0; b < 8 * nt; ++b)
            if (bit_of(src.data(), from[b])) set_bit(expected.data(), b);
        for (SampleForm form : {SAMPLE_PLAIN, SAMPLE_SHIFTS, SAMPLE_EXTRACT}) {
            if (!sample_form_available(form)) continue;
            Bytes got(nt + 1, 0xA5);
            sample_row_as(form, sampling, src.data(), got.data());
            EXPECT_EQ(got[nt], 0xA5);
            got.pop_back();
            ASSERT_EQ(got, expected) << "list " << i << ", form " << int(form);
        }
        Bytes got(nt);
        sample_row(sampling, src.data(), got.data());
        ASSERT_EQ(got, expected) << "list " << i;
    }
}

// ---- pictures in the store ----

// Mostly paper with ink scattered, the same for a given seed.
PixelFn speckled(uint32_t seed) {
    return [seed](uint32_t x, uint32_t y, uint16_t p) {
        uint32_t v = (x * 2654435761u) ^ (y * 40503u + p * 977u + seed);
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        return (v & 7) != 0 ? 1 : 0;
    };
}

// Ink inside the rectangle (inclusive), paper elsewhere; speckled inside so rows differ.
PixelFn drawing(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t seed = 1) {
    PixelFn inside = speckled(seed);
    return [=](uint32_t x, uint32_t y, uint16_t p) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return 1;
        return (x == x0 || x == x1 || y == y0 || y == y1) ? 0 : inside(x, y, p);
    };
}

struct Bitmaps {
    Bytes b[3] = {Bytes(572), Bytes(2288), Bytes(9152)};
};

Bitmaps fitted(uint16_t plane = 0) {
    uint16_t w, h, p;
    image_info(&w, &h, &p);
    Bitmaps out;
    for (auto& b : out.b) std::fill(b.begin(), b.end(), 0x3C); // all of it must be rewritten
    fit_printshop(w, h, plane, out.b[0].data(), out.b[1].data(), out.b[2].data());
    return out;
}

Bytes store_row(uint32_t r, uint16_t plane) {
    uint16_t w, h, p;
    image_info(&w, &h, &p);
    Bytes row(w / 8);
    image_get_row(uint16_t(r), plane, row.data());
    return row;
}

enum RowKind { WIDEN, CROP, SCALE };

// How a case places its rows: into which size, from which bitmap row and byte, and for each row
// placed the picture row it shows (-1: paper).
struct Placement {
    int size;
    uint32_t first, offset;
    std::vector<int> rows;
    RowKind kind = WIDEN;
    uint32_t from = 0, bytes = 0; // CROP: the box's bytes; SCALE: target bytes
};

std::vector<int> row_range(int from, int to) {
    std::vector<int> r;
    for (int i = from; i <= to; ++i) r.push_back(i);
    return r;
}

std::vector<int> sampled(int count, uint32_t den, uint32_t num) {
    std::vector<int> r;
    for (int s = 0; s < count; ++s) r.push_back(int(uint64_t(s) * den / num));
    return r;
}

// The three bitmaps that a placement makes, built from the per-bit references.
Bitmaps expected(const Placement& e, uint16_t plane = 0) {
    const uint32_t rb[3] = {11, 22, 44};
    Bitmaps out;
    for (auto& b : out.b) std::fill(b.begin(), b.end(), 0xFF);
    for (size_t s = 0; s < e.rows.size(); ++s) {
        uint32_t y = e.first + uint32_t(s);
        if (e.rows[s] >= 0) {
            Bytes row = store_row(uint32_t(e.rows[s]), plane);
            Bytes placed;
            if (e.kind == WIDEN)
                placed = ref_widen(row.data(), row.size());
            else if (e.kind == CROP)
                placed = ref_widen(row.data() + e.from, e.bytes);
            else {
                Bytes wide = ref_widen(row.data(), row.size());
                placed = ref_scale(wide.data(), wide.size(), e.bytes);
            }
            EXPECT_LE(e.offset + placed.size(), rb[e.size - 1]);
            std::copy(placed.begin(), placed.end(),
                      out.b[e.size - 1].begin() + y * rb[e.size - 1] + e.offset);
        }
        auto halve = [&](int into, uint32_t upper, uint32_t to) {
            const uint8_t* big = out.b[into].data();
            Bytes h = ref_halve(big + upper * rb[into], big + (upper + 1) * rb[into], rb[into]);
            std::copy(h.begin(), h.end(), out.b[into - 1].begin() + to * rb[into - 1]);
        };
        if (s % 2 == 1 && e.size >= 2) halve(e.size - 1, y - 1, y / 2);
        if (s % 4 == 3 && e.size == 3) halve(1, y / 2 - 1, y / 4);
    }
    for (auto& b : out.b)
        for (auto& x : b) x = uint8_t(~x);
    return out;
}

void expect_same(const Bitmaps& got, const Bitmaps& want) {
    for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < want.b[k].size(); ++i) {
            if (got.b[k][i] != want.b[k][i]) {
                ADD_FAILURE() << "size " << k + 1 << " row " << i / (11u << k) << " byte "
                              << i % (11u << k) << ": " << int(got.b[k][i]) << " instead of "
                              << int(want.b[k][i]);
                return;
            }
        }
    }
}

bool blank(const Bytes& b) {
    for (uint8_t x : b)
        if (x) return false;
    return true;
}

// Which rows of a bitmap hold any ink.
std::vector<int> inked_rows(const Bytes& b, uint32_t row_bytes) {
    std::vector<int> rows;
    for (uint32_t r = 0; r < b.size() / row_bytes; ++r)
        for (uint32_t i = 0; i < row_bytes; ++i)
            if (b[r * row_bytes + i]) {
                rows.push_back(int(r));
                break;
            }
    return rows;
}

struct FitCase {
    const char* name;
    uint16_t w, h;
    PixelFn pixel;
    Placement placement;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class FitCases : public FitTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitCases, PlacesAndReduces) {
    const FitCase& c = GetParam();
    make_picture(c.w, c.h, 1, c.pixel);
    expect_same(fitted(), expected(c.placement));
}

std::vector<FitCase> fit_cases() {
    PixelFn all = speckled(3);
    return {
        // w22 = 81: direct into size 1, 10 bytes a row at byte 0.
        {"Direct1_48x52", 48, 52, all, {1, 0, 0, row_range(0, 51)}},
        // w22 = 94 > 88: size 2 although narrower than 88; 11 bytes from byte 5, rows 32..71.
        {"Direct2_56x40", 56, 40, all, {2, 32, 5, row_range(0, 39)}},
        // w22 = 352: every size-3 row, bytes 0..43.
        {"Direct3_208x208", 208, 208, all, {3, 0, 0, row_range(0, 207)}},
        // Three rows centred at 102: one size-2 row from the first two, nothing in size 1.
        {"Direct3_208x3", 208, 3, all, {3, 102, 0, row_range(0, 2)}},
        // True width 50 (stored 56, w22 94): direct-2 from row 37.
        {"Direct2_50x30_Padded", 50, 30, all, {2, 37, 5, row_range(0, 29)}},
        // w22 = 365: the whole picture is content, so scaled, width-limited: 200 rows from 4.
        {"Scale_216x208", 216, 208, all, {3, 4, 0, sampled(200, 365, 352), SCALE, 0, 44}},
        // A drawing at 16..199 × 10..150: box rows 8..151, bytes 2..24; bw22 = 311.
        {"Crop_216x208",
         216,
         208,
         drawing(16, 10, 199, 150),
         {3, 32, 2, row_range(8, 151), CROP, 2, 23}},
        // 209 rows of content: height-limited, 43 bytes from byte 0, row s shows s × 209 / 208.
        {"Scale_208x209", 208, 209, all, {3, 0, 0, sampled(208, 209, 208), SCALE, 0, 43}},
        // Content down to the last row: the rounded box reaches rows 209..211, placed as paper.
        {"Crop_208x209_PastTheEnd",
         208,
         209,
         drawing(8, 100, 199, 208),
         {3, 48, 1,
          [] {
              auto r = row_range(100, 208);
              r.insert(r.end(), {-1, -1, -1});
              return r;
          }(),
          CROP, 1, 24}},
        // w22 = 270 against 300 rows: ⌊208 × ⌈270 / 8⌉ / 300⌋ = 23 bytes at byte 10.
        {"Scale_160x300", 160, 300, all, {3, 0, 10, sampled(208, 300, 208), SCALE, 0, 23}},
        // w22 = 1083: 65 rows at 71..135, row s shows s × 1083 / 352.
        {"Scale_640x200", 640, 200, all, {3, 71, 0, sampled(65, 1083, 352), SCALE, 0, 44}},
        // Taller than 208: 21 bytes at byte 11, row s shows row 2s.
        {"Scale_200x416", 200, 416, all, {3, 0, 11, sampled(208, 416, 208), SCALE, 0, 21}},
        // A 100 × 100 drawing: box bytes 25..37 (bw22 176), rows 148..251, centred.
        {"Crop_640x480",
         640,
         480,
         drawing(200, 150, 299, 249),
         {3, 52, 11, row_range(148, 251), CROP, 25, 13}},
        // w22 = 1732: 156 rows at 26..181.
        {"Scale_1024x768", 1024, 768, all, {3, 26, 0, sampled(156, 1732, 352), SCALE, 0, 44}},
        // Top-left ink: background 0x00, so the pad bits of width 250 are content in every row;
        // the box is rows 0..99 and bytes 20..31.
        {"Crop_250x100_PadBitsAreContent",
         250,
         100,
         [](uint32_t x, uint32_t y, uint16_t) {
             return (x >= 160 && x <= 199 && y >= 40 && y <= 59 && ((x ^ y) & 1)) ? 1 : 0;
         },
         {3, 54, 11, row_range(0, 99), CROP, 20, 12}},
        // Top-left paper: the pad bits match the background; box rows 40..59, bytes 20..24.
        {"Crop_250x100_PadBitsArePaper",
         250,
         100,
         drawing(160, 40, 199, 59),
         {3, 94, 17, row_range(40, 59), CROP, 20, 5}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, FitCases, ::testing::ValuesIn(fit_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FitTest, Direct1LeavesLargerSizesBlank) {
    make_picture(48, 52, 1, speckled(5));
    Bitmaps got = fitted();
    EXPECT_TRUE(blank(got.b[1]));
    EXPECT_TRUE(blank(got.b[2]));
    for (int r = 0; r < 52; ++r) EXPECT_EQ(got.b[0][r * 11 + 10], 0) << r; // past the 10 bytes
}

TEST_F(FitTest, Direct2ReducesIntoSize1) {
    make_picture(56, 40, 1, [](uint32_t, uint32_t, uint16_t) { return 0; }); // all ink
    Bitmaps got = fitted();
    EXPECT_EQ(inked_rows(got.b[1], 22), row_range(32, 71));
    EXPECT_EQ(inked_rows(got.b[0], 11), row_range(16, 35));
    EXPECT_TRUE(blank(got.b[2]));
    // Widened width 94 centred from byte 5: bytes 5..15 inked, 0..4 and 16..21 paper.
    for (int i = 0; i < 22; ++i) EXPECT_EQ(got.b[1][40 * 22 + i] != 0, i >= 5 && i <= 15) << i;
}

TEST_F(FitTest, Direct3WithThreeRowsMakesOneSize2Row) {
    make_picture(208, 3, 1, [](uint32_t, uint32_t, uint16_t) { return 0; });
    Bitmaps got = fitted();
    EXPECT_EQ(inked_rows(got.b[2], 44), row_range(102, 104));
    EXPECT_EQ(inked_rows(got.b[1], 22), std::vector<int>{51});
    EXPECT_TRUE(blank(got.b[0]));
}

TEST_F(FitTest, ScaledRowsAreCentred) {
    make_picture(640, 200, 1, [](uint32_t, uint32_t, uint16_t) { return 0; });
    Bitmaps got = fitted();
    EXPECT_EQ(inked_rows(got.b[2], 44), row_range(71, 135));
    make_picture(200, 416, 1, [](uint32_t, uint32_t, uint16_t) { return 0; });
    got = fitted();
    EXPECT_EQ(inked_rows(got.b[2], 44), row_range(0, 207));
    for (int i = 0; i < 44; ++i) EXPECT_EQ(got.b[2][i] != 0, i >= 11 && i < 32) << i;
}

TEST_F(FitTest, OneRowWidePictureComesOutBlank) {
    make_picture(640, 1, 1, [](uint32_t, uint32_t, uint16_t) { return 0; });
    Bitmaps got = fitted();
    for (auto& b : got.b) EXPECT_TRUE(blank(b));
}

TEST_F(FitTest, NoPictureComesOutBlank) {
    image_free();
    Bitmaps got = fitted();
    for (auto& b : got.b) EXPECT_TRUE(blank(b));
}

TEST_F(FitTest, WithoutItsRowBufferTheBitmapsAreBlank) {
    make_picture(208, 208, 1, [](uint32_t, uint32_t, uint16_t) { return 0; });
    mem_fail_after(0);
    Bitmaps got = fitted();
    mem_fail_reset();
    for (auto& b : got.b) EXPECT_TRUE(blank(b));
}

TEST_F(FitTest, WithoutABoxBufferTheWholePictureIsScaled) {
    make_picture(640, 480, 1, drawing(200, 150, 299, 249));
    mem_fail_after(1); // the fitting's row buffer, not the box's
    Bitmaps got = fitted();
    mem_fail_reset();
    // w22 = 1083 against 480 rows: width-limited, 156 rows from 26.
    expect_same(got, expected({3, 26, 0, sampled(156, 1083, 352), SCALE, 0, 44}));
}

TEST_F(FitTest, TheBoxCoversEveryPlane) {
    // Plane 0 draws at the left, plane 2 further right: every plane is cropped to both.
    make_picture(640, 480, 4, [](uint32_t x, uint32_t y, uint16_t p) {
        if (p == 0) return drawing(100, 100, 150, 180)(x, y, p);
        if (p == 2) return drawing(200, 120, 250, 200)(x, y, p);
        return 1;
    });
    // Box rows 100..200 → 100..203, bytes 12..31 (bw 160, bw22 270): crop, from row (208 - 104) / 2
    // = 52, byte ((352 - 270) / 2) / 8 = 5.
    Placement crop{3, 52, 5, row_range(100, 203), CROP, 12, 20};
    for (uint16_t plane : {0, 1, 2, 3}) expect_same(fitted(plane), expected(crop, plane));
}

// ---- the content box ----

struct BoxCase {
    const char* name;
    uint16_t w, h, planes;
    PixelFn pixel;
    uint16_t top, bottom, left, right;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

class BoxCases : public FitTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxCases, FindsTheBox) {
    const BoxCase& c = GetParam();
    make_picture(c.w, c.h, c.planes, c.pixel);
    uint16_t t = 1, b = 1, l = 1, r = 1;
    find_content_box(&t, &b, &l, &r);
    EXPECT_EQ(t, c.top);
    EXPECT_EQ(b, c.bottom);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(r, c.right);
}

std::vector<BoxCase> box_cases() {
    auto paper = [](uint32_t, uint32_t, uint16_t) { return 1; };
    return {
        {"Rectangle", 640, 480, 1, drawing(200, 150, 299, 249), 150, 249, 200, 303},
        {"NothingToTell", 640, 480, 1, paper, 0, 479, 0, 639},
        {"OneRow", 640, 1, 1, drawing(8, 0, 20, 0), 0, 0, 0, 639},
        {"FivePlanes", 64, 64, 5, drawing(8, 8, 20, 20), 0, 63, 0, 63},
        // Widest at its top row: the box's columns are those of that row.
        {"TriangleOnItsTip", 320, 200, 1,
         [](uint32_t x, uint32_t y, uint16_t) {
             if (y < 20 || y > 119) return 1;
             uint32_t half = (119 - y) + 1;
             return (x + half >= 160 && x <= 160 + half) ? 0 : 1;
         },
         20, 119, 56, 263},
        // Ink background: every byte with a paper bit is content, the pad bits too.
        {"InkBackgroundPadBits", 250, 100, 1, [](uint32_t, uint32_t, uint16_t) { return 0; }, 0, 99,
         248, 255},
        {"PaperBackgroundPadBits", 250, 100, 1, drawing(20, 30, 40, 50), 30, 50, 16, 47},
        // Content in plane 2 only, of four planes; each plane has its own background.
        {"OnlyInPlane2", 320, 200, 4,
         [](uint32_t x, uint32_t y, uint16_t p) {
             if (p == 1) return 0; // a plain ink plane: no content
             if (p == 2) return drawing(64, 50, 70, 51)(x, y, p);
             return 1;
         },
         50, 51, 64, 71},
        // First content in a later plane of the first content row.
        {"LaterPlaneFirst", 320, 200, 2,
         [](uint32_t x, uint32_t y, uint16_t p) {
             if (p == 1 && y == 10 && x >= 100 && x < 110) return 0;
             if (p == 0 && y >= 11 && y <= 40 && x >= 8 && x < 16) return 0;
             return 1;
         },
         10, 40, 8, 111},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxCases, ::testing::ValuesIn(box_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FitTest, BoxMatchesBruteForceOnRandomDrawings) {
    std::mt19937 rng(17);
    for (int k = 0; k < 40; ++k) {
        uint16_t w = uint16_t(8 + rng() % 400), h = uint16_t(2 + rng() % 200);
        uint16_t planes = uint16_t(1 + rng() % 4);
        uint32_t blobs = rng() % 4, seed = rng();
        std::vector<std::array<uint32_t, 5>> rects;
        for (uint32_t i = 0; i < blobs; ++i) {
            uint32_t x0 = uint32_t(rng() % w), y0 = uint32_t(rng() % h);
            rects.push_back({x0, y0, x0 + uint32_t(rng() % 30), y0 + uint32_t(rng() % 30),
                             uint32_t(rng() % planes)});
        }
        int ink_background = int(rng() % 2);
        make_picture(w, h, planes, [&](uint32_t x, uint32_t y, uint16_t p) {
            for (auto& r : rects)
                if (p == r[4] && x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3])
                    return int(((x * 7 + y * 3 + seed) % 5) == 0) ^ ink_background ^ 1;
            return ink_background ^ 1;
        });
        // Brute force: every byte that differs from its plane's background byte.
        uint16_t sw, sh, sp;
        image_info(&sw, &sh, &sp);
        uint32_t t = 0xFFFF, b = 0, l = 0xFFFF, r = 0;
        for (uint16_t p = 0; p < planes; ++p) {
            uint8_t bg = (store_row(0, p)[0] & 0x80) ? 0xFF : 0x00;
            for (uint32_t y = 0; y < h; ++y) {
                Bytes row = store_row(y, p);
                for (uint32_t i = 0; i < row.size(); ++i) {
                    if (row[i] == bg) continue;
                    t = std::min(t, y), b = std::max(b, y);
                    l = std::min(l, i), r = std::max(r, i);
                }
            }
        }
        uint16_t gt, gb, gl, gr;
        find_content_box(&gt, &gb, &gl, &gr);
        if (t == 0xFFFF) {
            EXPECT_EQ(gt, 0);
            EXPECT_EQ(gb, h - 1);
            EXPECT_EQ(gl, 0);
            EXPECT_EQ(gr, sw - 1);
        } else {
            EXPECT_EQ(gt, t) << k;
            EXPECT_EQ(gb, b) << k;
            EXPECT_EQ(gl, 8 * l) << k;
            EXPECT_EQ(gr, 8 * r + 7) << k;
        }
    }
}

TEST_F(FitTest, BoxWithoutBufferOrPictureIsTheWhole) {
    make_picture(640, 480, 1, drawing(200, 150, 299, 249));
    mem_fail_after(0);
    uint16_t t, b, l, r;
    find_content_box(&t, &b, &l, &r);
    mem_fail_reset();
    EXPECT_EQ(t, 0);
    EXPECT_EQ(b, 479);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 639);
}

} // namespace
