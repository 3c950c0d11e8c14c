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

// Every colour there is, against the distances worked out here: the rule takes shortcuts through
// cubes of colours that lie wholly nearest one of the sixteen, which must change nothing.
TEST(ColourRule, EveryColourAgreesWithItsDistances) {
    static ColourMemo memo;
    colour_memo_clear(&memo);
    long differing = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g) {
            // The distances of the green and red channels once for the whole run of blues.
            long rg[16];
            for (int i = 0; i < 16; ++i) {
                long dr = r - default_palette[3 * i], dg = g - default_palette[3 * i + 1];
                rg[i] = dr * dr + dg * dg;
            }
            for (int b = 0; b < 256; ++b) {
                int best = 0;
                long best_d = -1;
                for (int i = 0; i < 16; ++i) {
                    long db = b - default_palette[3 * i + 2], d = rg[i] + db * db;
                    if (best_d < 0 || d < best_d) best_d = d, best = i;
                }
                uint8_t got = nearest_default_colour(uint8_t(r), uint8_t(g), uint8_t(b));
                uint32_t rgb = uint32_t(r << 16 | g << 8 | b);
                differing +=
                    got != best || colour_memo_nearest(&memo, colour_cube_index(), rgb) != best;
            }
        }
    EXPECT_EQ(differing, 0);
}

TEST(ColourRule, MemoGivesWhatTheRuleGives) {
    static ColourMemo memo;
    colour_memo_clear(&memo);
    std::mt19937 random(11);
    for (int n = 0; n < 50000; ++n) {
        // A few colours met again and again, and colliding places in the memo.
        uint32_t rgb = n % 3 ? random() & 0xFFFFFF : uint32_t(n % 7) * 0x10101;
        ASSERT_EQ(colour_memo_nearest(&memo, colour_cube_index(), rgb),
                  nearest_default_colour(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
    }
    EXPECT_EQ(colour_memo_nearest(&memo, colour_cube_index(), 0),
              0); // black is not taken for an empty place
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

TEST(ImageStore, KeepingTheFirstPlaneKeepsItsRowsAndReleasesTheRest) {
    // 4000 pixels wide: 500 bytes a row, 131 rows a block, so 300 rows take 3 blocks a plane...
    // which four planes cannot have; 2 blocks a plane do.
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
    for (int slot = 2; slot < IMAGE_MAX_BLOCKS; ++slot) EXPECT_EQ(image_block(slot), nullptr);
    image_free();
}

} // namespace
