// Deep pictures brought down to sixteen colours: the nearest-colour rule, the widening of colour
// fields, the split of index rows into planes, and a four-plane picture that turns out black and
// white becoming one plane.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "formats/colour_rule.h"
#include "formats/index_rows.h"
#include "image/image_store.h"
#include "image/palette.h"

namespace {

struct NearestCase {
    uint8_t r, g, b;
    uint8_t index;
};

TEST(ColourRule, NearestOfTheSixteenWithTiesToTheLowerIndex) {
    const NearestCase cases[] = {
        {0, 0, 0, 0},       {255, 255, 255, 15}, {170, 170, 0, 6}, // the colours themselves
        {170, 85, 0, 4}, // the usual brown: as near 4 as 6, so the lower index
        {0, 0, 85, 0},   // as near black as blue: the lower index
        {0, 85, 0, 0},      {85, 0, 0, 0},       {128, 128, 128, 7}, // grey 128 is nearer 7 than 8
        {127, 127, 127, 8}, {200, 30, 30, 4},    {250, 240, 90, 14}, {1, 1, 2, 0},
        {42, 42, 43, 0},    {43, 43, 43, 8}, // across the middle between 0 and 8
    };
    for (const NearestCase& c : cases)
        EXPECT_EQ(nearest_default_colour(c.r, c.g, c.b), c.index)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(ColourRule, AgreesWithEveryDistanceComputedHere) {
    std::mt19937 random(7);
    for (int n = 0; n < 20000; ++n) {
        uint8_t r = uint8_t(random()), g = uint8_t(random()), b = uint8_t(random());
        int best = 0;
        long best_d = -1;
        for (int i = 0; i < 16; ++i) {
            long d = 0;
            for (int c = 0; c < 3; ++c) {
                long e = long((c == 0 ? r : c == 1 ? g : b)) - default_palette[3 * i + c];
                d += e * e;
            }
            if (best_d < 0 || d < best_d) best_d = d, best = i;
        }
        ASSERT_EQ(nearest_default_colour(r, g, b), best);
    }
}

// Every colour there is, against the distances worked out here: the rule finds the nearest
// colour channel by channel in each half of the sixteen, which must change nothing; the row
// forms (16 pixels at a time where the processor allows) take each run of blues at once.
TEST(ColourRule, EveryColourAgreesWithItsDistances) {
    long differing = 0;
    uint8_t reds[256], greens[256], blues[256], bgr[256 * 4], bgrx[256 * 4], rgb[256 * 3];
    uint8_t from_lines[256], from_bgr[256], from_bgrx[256], from_rgb[256];
    for (int b = 0; b < 256; ++b) blues[b] = uint8_t(b);
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g) {
            // The distances of the green and red channels once for the whole run of blues.
            long rg[16];
            for (int i = 0; i < 16; ++i) {
                long dr = r - default_palette[3 * i], dg = g - default_palette[3 * i + 1];
                rg[i] = dr * dr + dg * dg;
            }
            for (int b = 0; b < 256; ++b) {
                reds[b] = uint8_t(r), greens[b] = uint8_t(g);
                uint8_t px[4] = {uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(b ^ 0x5A)};
                std::memcpy(bgr + 3 * b, px, 3);
                std::memcpy(bgrx + 4 * b, px, 4);
                uint8_t rgb_px[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
                std::memcpy(rgb + 3 * b, rgb_px, 3);
            }
            nearest_colours_of_lines(reds, greens, blues, 256, from_lines);
            nearest_colours_of_pixels(bgr, 3, 256, from_bgr);
            nearest_colours_of_pixels(bgrx, 4, 256, from_bgrx);
            nearest_colours_of_rgb(rgb, 256, from_rgb);
            for (int b = 0; b < 256; ++b) {
                int best = 0;
                long best_d = -1;
                for (int i = 0; i < 16; ++i) {
                    long db = b - default_palette[3 * i + 2], d = rg[i] + db * db;
                    if (best_d < 0 || d < best_d) best_d = d, best = i;
                }
                uint8_t got = nearest_default_colour(uint8_t(r), uint8_t(g), uint8_t(b));
                differing += got != best || from_lines[b] != best || from_bgr[b] != best ||
                             from_bgrx[b] != best || from_rgb[b] != best;
            }
        }
    EXPECT_EQ(differing, 0);
}

// The row forms against the plain ones on random pixels, every length up to a few vector
// steps and every start, so that each tail and misaligned load is met.
TEST(ColourRule, RowFormsGiveWhatThePlainFormsGive) {
    std::mt19937 random(11);
    std::vector<uint8_t> bytes(4 * 80 + 16);
    for (auto& v : bytes) v = uint8_t(random());
    for (uint32_t start = 0; start < 4; ++start)
        for (uint32_t n = 0; n <= 70; ++n) {
            const uint8_t* p = bytes.data() + start;
            std::vector<uint8_t> fast(n + 1, 0xEE), plain(n + 1, 0xEE);
            nearest_colours_of_lines(p, p + 80, p + 160, n, fast.data());
            nearest_colours_of_lines_plain(p, p + 80, p + 160, n, plain.data());
            ASSERT_EQ(fast, plain) << "lines of " << n << " from " << start;
            for (uint32_t step : {3u, 4u}) {
                nearest_colours_of_pixels(p, step, n, fast.data());
                nearest_colours_of_pixels_plain(p, step, n, plain.data());
                ASSERT_EQ(fast, plain) << "pixels of " << step << " bytes, " << n;
            }
            nearest_colours_of_rgb(p, n, fast.data());
            nearest_colours_of_rgb_plain(p, n, plain.data());
            ASSERT_EQ(fast, plain) << "red, green, blue pixels, " << n;
        }
}

TEST(ColourRule, FieldsWidenToEightBits) {
    struct Case {
        uint32_t v;
        int bits;
        uint8_t wide;
    } cases[] = {{0, 5, 0},    {31, 5, 255},    {16, 5, 132},   {1, 5, 8},     {63, 6, 255},
                 {32, 6, 130}, {1, 1, 255},     {0, 1, 0},      {200, 8, 200}, {3, 2, 255},
                 {1, 2, 85},   {1023, 10, 255}, {512, 10, 128}, {5, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(widen_field(c.v, c.bits), c.wide) << c.v << " in " << c.bits << " bits";
}

// Bit p of each index into plane p, leftmost pixel in the high bit, counted pixel by pixel.
std::vector<uint8_t> plane_by_pixels(const std::vector<uint8_t>& indices, int p) {
    std::vector<uint8_t> out((indices.size() + 7) / 8, 0);
    for (size_t x = 0; x < indices.size(); ++x)
        if (indices[x] >> p & 1) out[x / 8] = uint8_t(out[x / 8] | (0x80 >> (x % 8)));
    return out;
}

TEST(IndexRows, PlanesAndTheBlackAndWhiteTestForEveryWidth) {
    std::mt19937 random(3);
    for (uint32_t width = 1; width <= 70; ++width) {
        for (int kind = 0; kind < 3; ++kind) {
            // 0: any colours; 1: black and white only; 2: black and white but one pixel.
            std::vector<uint8_t> indices(width);
            for (auto& v : indices) v = kind == 0 ? uint8_t(random() % 16) : random() % 2 ? 15 : 0;
            uint32_t odd_one = random() % width;
            if (kind == 2) indices[odd_one] = uint8_t(1 + random() % 14);
            std::vector<uint8_t> rows[4];
            uint8_t* planes[4];
            for (int p = 0; p < 4; ++p) {
                rows[p].assign((width + 7) / 8, 0xA5);
                planes[p] = rows[p].data();
            }
            int colourful = planes_from_indices(indices.data(), width, planes);
            bool expected = false;
            for (uint8_t v : indices) expected |= v != 0 && v != 15;
            EXPECT_EQ(colourful, expected ? 1 : 0) << "width " << width << " kind " << kind;
            for (int p = 0; p < 4; ++p)
                ASSERT_EQ(rows[p], plane_by_pixels(indices, p))
                    << "width " << width << " plane " << p;
        }
    }
}

// The look-up of 256-colour values fused with the split, its vector forms and its plain form,
// against the look-up and the split done here pixel by pixel: every width to a few vector steps,
// tables of any indices and of black and white only, and one colourful value among them.
TEST(IndexRows, ValuesThroughTheirTableGiveThePlanesOfTheirIndices) {
    std::mt19937 random(5);
    for (int kind = 0; kind < 3; ++kind) {
        ValueIndices t;
        for (auto& i : t.index_of) i = kind == 0 ? uint8_t(random() % 16) : random() % 2 ? 15 : 0;
        uint8_t odd_value = uint8_t(random());
        if (kind == 2) t.index_of[odd_value] = uint8_t(1 + random() % 14);
        value_indices_begin(&t);
        for (uint32_t width = 1; width <= 100; ++width) {
            std::vector<uint8_t> values(width), indices(width);
            for (auto& v : values) v = uint8_t(random());
            if (kind == 2 && random() % 2) values[random() % width] = odd_value;
            bool expected = false;
            for (uint32_t x = 0; x < width; ++x) {
                indices[x] = t.index_of[values[x]];
                expected |= indices[x] != 0 && indices[x] != 15;
            }
            for (int plain = 0; plain < 2; ++plain) {
                std::vector<uint8_t> rows[4];
                uint8_t* planes[4];
                for (int p = 0; p < 4; ++p) {
                    rows[p].assign((width + 7) / 8, 0xA5);
                    planes[p] = rows[p].data();
                }
                int colourful = plain ? planes_from_values_plain(values.data(), width, t, planes)
                                      : planes_from_values(values.data(), width, t, planes);
                EXPECT_EQ(colourful, expected ? 1 : 0)
                    << "width " << width << " kind " << kind << " plain " << plain;
                for (int p = 0; p < 4; ++p)
                    ASSERT_EQ(rows[p], plane_by_pixels(indices, p))
                        << "width " << width << " plane " << p << " plain " << plain;
            }
        }
    }
}

TEST(ImageStore, KeepingTheFirstPlaneKeepsItsRowsAndReleasesTheRest) {
    // 4000 pixels wide: 500 bytes a row, 131 rows a block, so 250 rows take 2 blocks a plane.
    const uint16_t width = 4000, height = 250;
    ASSERT_EQ(image_alloc(width, height, 4), 1);
    std::vector<uint8_t> row(500);
    for (uint16_t y = 0; y < height; ++y)
        for (uint16_t p = 0; p < 4; ++p) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(y * 7 + p * 31 + i);
            image_put_row(row.data(), y, p);
        }
    image_keep_first_plane();
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(planes, 1);
    for (uint16_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(y * 7 + i);
        ASSERT_EQ(std::memcmp(image_row_ptr(y, 0), row.data(), row.size()), 0) << "row " << y;
    }
    EXPECT_EQ(image_row_ptr(0, 1), nullptr);
    EXPECT_EQ(image_slot_count(), 2u);
    image_free();
}

} // namespace
