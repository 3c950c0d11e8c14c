// Pictures made in the image store pixel by pixel, for the Print Shop tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "image/image_store.h"
#include "tests/test_support.h"

using PixelFn = std::function<int(uint32_t x, uint32_t y, uint16_t plane)>; // 1 = paper

inline void make_picture(uint16_t w, uint16_t h, uint16_t planes, const PixelFn& pixel) {
    ASSERT_EQ(image_alloc(w, h, planes), 1);
    Bytes row((w + 7) / 8);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint16_t p = 0; p < planes; ++p) {
            std::fill(row.begin(), row.end(), 0);
            for (uint32_t x = 0; x < w; ++x)
                if (pixel(x, y, p)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            image_put_row(row.data(), uint16_t(y), p);
        }
    }
}
