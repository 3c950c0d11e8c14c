// The split of 4-bit bitmap rows into planes and the join back: the vector form against the
// table form, at widths around the vector's sixteen plane bytes and for every number of planes.
#include <gtest/gtest.h>

#include <random>

#include "formats/bmp.h"
#include "formats/bmp_planes.h"
#include "tests/test_support.h"

namespace {

// Each width counts bytes of one plane, not pixels: a plane byte holds eight pixels, which take
// four bytes of the 4-bit row, so 17 stands for 136 pixels in 68 row bytes. The values sit on and
// beside multiples of 16, so that whole vector steps, a remainder alone and both together are run.
const uint32_t WIDTHS[] = {1,  2,  3,  4,  15, 16, 17, 31,  32, 33,
                           47, 48, 63, 64, 65, 80, 81, 160, 333};

// Bytes of one kind: random, all clear, all set, or alternating pixels.
Bytes bytes_of_kind(size_t n, int kind, std::mt19937& rng) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0:
            // Only this kind draws from the generator, keeping the low eight bits of each draw;
            // with the fixed seeds the tests see the same bytes on each run.
            b[i] = uint8_t(rng());
            break;
        case 1:
            b[i] = 0x00;
            break;
        case 2:
            b[i] = 0xFF;
            break;
        default:
            b[i] = i % 2 ? 0x5A : 0xA5;
            break;
        }
    }
    return b;
}

TEST(BmpPlanes, SplitAgreesWithTheTable) {
    std::mt19937 rng(31);
    for (uint32_t k : WIDTHS) {
        for (int kind = 0; kind < 4; ++kind) {
            Bytes row = bytes_of_kind(4 * size_t(k), kind, rng);
            // Planes from given up stay null pointers, which both forms must accept; the split is
            // tried with at least one plane.
            for (int given = 1; given <= 4; ++given) {
                Bytes fast[4], table[4];
                uint8_t* f[4] = {};
                uint8_t* t[4] = {};
                for (int p = 0; p < given; ++p) {
                    fast[p].assign(k + 16, 0xEE); // nothing past k is written
                    table[p].assign(k + 16, 0xEE);
                    f[p] = fast[p].data();
                    t[p] = table[p].data();
                }
                bmp_split_row(row.data(), k, f);
                bmp_split_row_by_table(row.data(), k, t);
                // Whole buffers are compared, the 16 filler bytes past k included, so a stray
                // write by just one form can show.
                for (int p = 0; p < given; ++p)
                    ASSERT_EQ(fast[p], table[p])
                        << "k " << k << ", kind " << kind << ", plane " << p << " of " << given;
            }
        }
    }
}

TEST(BmpPlanes, JoinAgreesWithTheTable) {
    std::mt19937 rng(32);
    for (uint32_t k : WIDTHS) {
        for (int kind = 0; kind < 4; ++kind) {
            Bytes planes[4];
            for (auto& p : planes) p = bytes_of_kind(k, kind, rng);
            // Unlike the split, the join is also tried with no plane at all, all four pointers
            // null.
            for (int given = 0; given <= 4; ++given) {
                const uint8_t* in[4] = {};
                for (int p = 0; p < given; ++p) in[p] = planes[p].data();
                // The 64 spare bytes are the row bytes that sixteen plane bytes join into.
                Bytes fast(4 * size_t(k) + 64, 0xEE), table(4 * size_t(k) + 64, 0xEE);
                bmp_join_row(in, k, fast.data());
                bmp_join_row_by_table(in, k, table.data());
                ASSERT_EQ(fast, table)
                    << "k " << k << ", kind " << kind << ", " << given << " planes";
            }
        }
    }
}

TEST(BmpPlanes, JoinThenSplitGivesThePlanesBack) {
    std::mt19937 rng(33);
    for (uint32_t k : WIDTHS) {
        Bytes planes[4], back[4];
        const uint8_t* in[4];
        uint8_t* out[4];
        for (int p = 0; p < 4; ++p) {
            planes[p] = bytes_of_kind(k, 0, rng);
            back[p].assign(k, 0);
            in[p] = planes[p].data();
            out[p] = back[p].data();
        }
        // Exactly four bytes per plane byte, with no spare room. The table forms take no part
        // here: the random planes themselves are the expected result.
        Bytes row(4 * size_t(k));
        bmp_join_row(in, k, row.data());
        bmp_split_row(row.data(), k, out);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(back[p], planes[p]) << "k " << k << " plane " << p;
    }
}

} // namespace
