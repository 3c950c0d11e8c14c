#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "host/process/memory.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_support.h"

namespace {

// One picture size and what the store should make of it; a refused size has zeros in the last
// three fields.
struct StoreCase {
    uint16_t width, height, planes;
    int accepted;
    uint16_t rows_per_block;
    // The unused low bits of a row's last byte: 12 pixels take two bytes and leave four bits over,
    // 0x0F.
    uint8_t pad_mask;
    uint16_t info_width;
};

class StoreArithmetic : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreArithmetic, BlocksPadAndInfo) {
    const StoreCase& c = GetParam();
    ASSERT_EQ(image_alloc(c.width, c.height, c.planes), c.accepted);
    // The readers tell a picture too large to hold from a lack of memory by image_fits.
    EXPECT_EQ(image_fits(c.width, c.height, c.planes), c.accepted);
    uint16_t w, h, p;
    image_info(&w, &h, &p);
    if (!c.accepted) {
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(p, 0);
        return;
    }
    EXPECT_EQ(w, c.info_width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(p, c.planes);
    EXPECT_EQ(image_rows_per_block(), c.rows_per_block);
    EXPECT_EQ(image_pad_mask(), c.pad_mask);
    // Slot b × planes + p holds rows b × rows_per_block onward of plane p.
    uint32_t blocks_per_plane = (c.height + c.rows_per_block - 1u) / c.rows_per_block;
    EXPECT_EQ(image_slot_count(), blocks_per_plane * c.planes);
    for (uint32_t slot = 0; slot < image_slot_count(); ++slot)
        EXPECT_NE(image_block(int(slot)), nullptr);
    for (uint16_t plane = 0; plane < c.planes; ++plane) {
        uint16_t last = uint16_t(c.height - 1);
        const uint8_t* row = image_row_ptr(last, plane);
        EXPECT_EQ(row, image_block(int(last / c.rows_per_block) * c.planes + plane) +
                           size_t(last % c.rows_per_block) * (c.info_width / 8));
    }
    // All planes' rows at once: each plane's row, none past the planes or the picture.
    for (uint16_t row : {uint16_t(0), uint16_t(c.height / 2), uint16_t(c.height - 1), c.height}) {
        uint8_t* rows[4];
        image_plane_rows(row, rows);
        for (uint16_t plane = 0; plane < 4; ++plane)
            EXPECT_EQ(rows[plane], image_row_ptr(row, plane))
                << "row " << row << " plane " << plane;
    }
    image_free();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreArithmetic,
    ::testing::Values(StoreCase{1, 3, 1, 1, 3, 0x7F, 8}, StoreCase{12, 2, 1, 1, 2, 0x0F, 16},
                      StoreCase{8, 5, 1, 1, 5, 0x00, 8}, StoreCase{640, 8190, 1, 1, 819, 0, 640},
                      StoreCase{640, 1639, 4, 1, 819, 0, 640},
                      StoreCase{640, 480, 4, 1, 480, 0, 640},
                      // 256 MiB of planes: 8191 bytes a row, 4 planes, 8193 rows and no more.
                      StoreCase{65528, 8193, 4, 1, 8, 0, 65528},
                      StoreCase{65528, 8194, 4, 0, 0, 0, 0}, StoreCase{65528, 65535, 1, 0, 0, 0, 0},
                      StoreCase{40000, 40000, 4, 0, 0, 0, 0}, StoreCase{0, 10, 1, 0, 0, 0, 0},
                      StoreCase{10, 0, 1, 0, 0, 0, 0}, StoreCase{65528, 1, 1, 1, 1, 0, 65528},
                      StoreCase{65529, 1, 1, 0, 0, 0, 0}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(ImageStore, PadBitsAreSetAndRowsOutsideArePassedOver) {
    ASSERT_EQ(image_alloc(12, 2, 2), 1);
    uint8_t fresh[2] = {0xAA, 0xAA};
    image_get_row(1, 1, fresh);
    EXPECT_EQ(fresh[0], 0); // never stored: zero
    EXPECT_EQ(fresh[1], 0);
    const uint8_t row[2] = {0x12, 0x30};
    image_put_row(row, 1, 1);
    uint8_t back[2];
    image_get_row(1, 1, back);
    EXPECT_EQ(back[0], 0x12);
    // The pad bits are set on storing: 0x30 | 0x0F.
    EXPECT_EQ(back[1], 0x3F);
    EXPECT_EQ(row[1], 0x30); // the caller's buffer stays as it was

    uint8_t untouched[2] = {0x55, 0x55};
    EXPECT_EQ(image_row_ptr(2, 0), nullptr);
    EXPECT_EQ(image_row_ptr(0, 2), nullptr);
    image_get_row(2, 0, untouched);
    image_get_row(0, 2, untouched);
    EXPECT_EQ(untouched[0], 0x55);
    image_put_row(row, 2, 0); // nothing happens
    image_free();
    image_free();
    EXPECT_EQ(image_row_ptr(0, 0), nullptr);
}

TEST(ImageStore, RowsOfEveryLengthAreCopiedWholeWithTheirPadBits) {
    // Rows shorter than 16 bytes, of 16 and just over, of whole 16-byte steps and between them,
    // with and without pad bits.
    std::mt19937 rng(12);
    for (uint16_t width : {8, 13, 120, 121, 128, 129, 135, 136, 255, 256, 257, 263, 640, 643}) {
        uint32_t n = (width + 7u) / 8;
        uint8_t pad = width % 8 ? uint8_t(0xFF >> (width % 8)) : 0;
        ASSERT_EQ(image_alloc(width, 3, 2), 1);
        Bytes row(n), neighbour(n, 0x5A);
        for (auto& b : row) b = uint8_t(rng());
        image_put_row(neighbour.data(), 0, 1);
        image_put_row(neighbour.data(), 2, 1);
        // Stored last, between two rows already in place, so a copy that runs over either end of
        // its row spoils a neighbour.
        image_put_row(row.data(), 1, 1);
        Bytes want = row;
        want[n - 1] |= pad;
        Bytes back(n);
        image_get_row(1, 1, back.data());
        EXPECT_EQ(back, want) << width;
        neighbour[n - 1] |= pad;
        image_get_row(0, 1, back.data());
        EXPECT_EQ(back, neighbour) << width << ", the row before";
        image_get_row(2, 1, back.data());
        EXPECT_EQ(back, neighbour) << width << ", the row after";
    }
    image_free();
}

TEST(ImageStore, RefusalEmptiesTheStore) {
    ASSERT_EQ(image_alloc(16, 16, 1), 1);
    EXPECT_EQ(image_alloc(65528, 65535, 1), 0);
    uint16_t w = 1, h = 1, p = 1;
    image_info(&w, &h, &p);
    EXPECT_EQ(w + h + p, 0);
}

// A picture's memory comes as its rows arrive: a file that claims 262 MB of planes and gives one
// row costs that row's blocks and a spare one.
TEST(ImageStore, BlocksAreTakenAsRowsArrive) {
    ASSERT_EQ(image_alloc_as_rows_come(65528, 8000, 4), 1);
    std::vector<uint8_t> row(8191, 0x5A);
    for (uint16_t p = 0; p < 4; ++p) image_put_row(row.data(), 0, p);
    uint32_t taken = 0;
    for (uint32_t slot = 0; slot < image_slot_count(); ++slot) taken += image_block(int(slot)) != 0;
    EXPECT_EQ(taken, 4u);
    EXPECT_EQ(image_row_ptr(0, 3)[0], 0x5A);
    EXPECT_EQ(image_row_ptr(7999, 2)[0], 0); // looked at: a cleared block
    EXPECT_EQ(image_short_of_memory(), 0);
    EXPECT_EQ(image_take_all_blocks(), 1);
    image_free();
}

TEST(ImageStore, BlockThatCannotBeHadReleasesTheOthers) {
    // 640 × 1638 × 4 planes needs 8 blocks; the fifth one is refused.
    mem_fail_after(4);
    EXPECT_EQ(image_alloc(640, 1638, 4), 0);
    mem_fail_reset();
    EXPECT_EQ(image_slot_count(), 0u);
    EXPECT_EQ(image_alloc(640, 1638, 4), 1);
    image_free();
}

TEST(ImageStore, BlockThatCannotBeHadAsRowsComeIsSaid) {
    // The spare block, then four blocks, and the fifth one is refused.
    ASSERT_EQ(image_alloc_as_rows_come(640, 1638, 4), 1);
    mem_fail_after(4);
    std::vector<uint8_t> row(80, 0xFF);
    for (uint16_t y = 0; y < 1638; ++y)
        for (uint16_t p = 0; p < 4; ++p) image_put_row(row.data(), y, p);
    mem_fail_reset();
    EXPECT_EQ(image_short_of_memory(), 1);
    EXPECT_EQ(image_block(4), nullptr);
    ASSERT_EQ(image_alloc_as_rows_come(640, 1638, 4), 1);
    EXPECT_EQ(image_short_of_memory(), 0);
    image_put_row(row.data(), 1637, 3);
    EXPECT_EQ(image_row_ptr(1637, 3)[79], 0xFF);
    image_free();
}

TEST(Palette, CountGrowsAndClearKeepsEntries) {
    palette_clear();
    palette_set(2, 1, 2, 3);
    EXPECT_EQ(palette_count(), 3);
    // Index 16 is past the last entry: it is ignored and the count stays.
    palette_set(16, 9, 9, 9);
    EXPECT_EQ(palette_count(), 3);
    palette_clear();
    EXPECT_EQ(palette_count(), 0);
    uint8_t r = 7, g = 7, b = 7;
    palette_get(0, &r, &g, &b); // index equal to the count: untouched
    EXPECT_EQ(r, 7);
    // The count becomes the highest index set plus one, 6, which brings entry 2, set before the
    // clear, back within reach.
    palette_set(5, 10, 20, 30);
    EXPECT_EQ(palette_count(), 6);
    palette_get(2, &r, &g, &b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 3);
    palette_get(5, &r, &g, &b);
    EXPECT_EQ(b, 30);
    palette_get(6, &r, &g, &b);
    EXPECT_EQ(b, 30);
    palette_clear();
}

} // namespace
