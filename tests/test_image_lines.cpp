// image_put_lines against image_put_row line by line: pictures of one block and of many, every
// plane count, widths with pad bits, and runs of lines that start and end anywhere.
#include <gtest/gtest.h>

#include <random>

#include "image/image_store.h"
#include "tests/stored_lines.h"
#include "tests/test_support.h"

namespace {

TEST(ImageLines, StoreAsRowByRow) {
    struct Case {
        uint16_t width, height, planes;
    };
    const Case cases[] = {
        {13, 7, 1},    {16, 5, 4}, {640, 48, 4}, {8000, 40, 1}, // 8 rows a block: five blocks
        {30000, 6, 3},                                          // 2 rows a block
        {65528, 3, 2},                                          // one row a block
    };
    std::mt19937 rng(41);
    for (const Case& c : cases) {
        uint32_t n = (c.width + 7u) / 8, lines = uint32_t(c.height) * c.planes;
        size_t stride = n + 3;
        Bytes source(stride * lines);
        for (auto& b : source) b = uint8_t(rng());
        for (int trial = 0; trial < 6; ++trial) {
            uint32_t first = trial == 0 ? 0 : rng() % lines;
            uint32_t count = trial == 0 ? lines : rng() % (lines - first + 3); // past the end too
            ASSERT_EQ(image_alloc(c.width, c.height, c.planes), 1);
            for (uint32_t i = 0; i < count && first + i < lines; ++i) {
                uint32_t line = first + i;
                image_put_row(source.data() + stride * i, uint16_t(line / c.planes),
                              uint16_t(line % c.planes));
            }
            StoredPicture row_by_row = stored_picture();
            ASSERT_EQ(image_alloc(c.width, c.height, c.planes), 1);
            image_put_lines(source.data(), stride, uint16_t(first / c.planes),
                            uint16_t(first % c.planes), count);
            EXPECT_EQ(stored_picture(), row_by_row) << c.width << "x" << c.height << "x" << c.planes
                                                    << ", lines " << first << " + " << count;
        }
    }
    image_free();
}

} // namespace
